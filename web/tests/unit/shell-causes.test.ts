import { describe, expect, it } from "vitest";
import { describeFailure, describeFailures } from "@/lib/shell-causes";

const texts = { otherCause: "OTHER", noSentence: "NONE" };

// [the shell's sentence, the page's sentence in English, in German], for the photo IMG_1.JPG
const cases: [string, string, string][] = [
  [
    "Failed to write /s/IMG_1.xmp: Read-only file system (os error 30)",
    "The folder of IMG_1.JPG is read-only; nothing can be written there.",
    "Der Ordner von IMG_1.JPG ist schreibgeschützt; dort kann nichts geschrieben werden.",
  ],
  [
    "Failed to create JPEG export /s/IMG_1.zarvo.jpg: Permission denied (os error 13)",
    "This program may not write into the folder of IMG_1.JPG.",
    "Dieses Programm darf nicht in den Ordner von IMG_1.JPG schreiben.",
  ],
  [
    "Failed to write proxy file /s/IMG_1.proxy.webp: Operation not permitted (os error 1)",
    "This program may not write into the folder of IMG_1.JPG.",
    "Dieses Programm darf nicht in den Ordner von IMG_1.JPG schreiben.",
  ],
  [
    "Failed to open image for EXIF extraction (/s/IMG_1.JPG): Permission denied (os error 13)",
    "This program may not read IMG_1.JPG.",
    "Dieses Programm darf IMG_1.JPG nicht lesen.",
  ],
  [
    "Failed to encode JPEG export /s/IMG_1.zarvo.jpg: No space left on device (os error 28)",
    "The disk that holds IMG_1.JPG is full.",
    "Der Datenträger mit IMG_1.JPG ist voll.",
  ],
  [
    "Failed to write /s/IMG_1.xmp: Disk quota exceeded (os error 122)",
    "The disk that holds IMG_1.JPG is full.",
    "Der Datenträger mit IMG_1.JPG ist voll.",
  ],
  [
    "Failed to resolve source path for generate_webp (/s/IMG_1.JPG): No such file or directory (os error 2)",
    "IMG_1.JPG is no longer where it was picked: it was moved or deleted.",
    "IMG_1.JPG liegt nicht mehr dort, wo es gewählt wurde: es wurde verschoben oder gelöscht.",
  ],
  [
    "Failed to create JPEG export /s/IMG_1.zarvo.jpg: Is a directory (os error 21)",
    "A folder stands where an output of IMG_1.JPG would go; it was left as it is.",
    "Wo eine Ausgabe von IMG_1.JPG hingehört, liegt ein Ordner; er blieb, wie er ist.",
  ],
  [
    "Failed to decode image for proxy generation (/s/IMG_1.JPG): Format error decoding Jpeg: Premature end of JPEG file",
    "IMG_1.JPG is cut off: the file ends before its picture does.",
    "IMG_1.JPG ist abgeschnitten: die Datei endet, bevor ihr Bild zu Ende ist.",
  ],
  [
    "Failed to decode image for perceptual hashing (/s/IMG_1.webp): Format error decoding WebP: not enough data (the file ends early)",
    "IMG_1.JPG is cut off: the file ends before its picture does.",
    "IMG_1.JPG ist abgeschnitten: die Datei endet, bevor ihr Bild zu Ende ist.",
  ],
  [
    "Failed to decode image for proxy generation (/s/IMG_1.JPG): Format error decoding Png: Invalid PNG signature.",
    "IMG_1.JPG is not a picture this program can read.",
    "IMG_1.JPG ist kein Bild, das dieses Programm lesen kann.",
  ],
  [
    "Failed to decode image for proxy generation (/s/IMG_1.gif): The image format Gif is not supported",
    "IMG_1.JPG is not a picture this program can read.",
    "IMG_1.JPG ist kein Bild, das dieses Programm lesen kann.",
  ],
  [
    "Failed to decode image for proxy generation (/s/IMG_1.JPG): Memory limit exceeded: the decoded picture needs 1024 MiB, more than the 512 MiB limit",
    "IMG_1.JPG is too large for the memory this program allows itself for one picture.",
    "IMG_1.JPG ist zu groß für den Speicher, den sich dieses Programm für ein Bild erlaubt.",
  ],
  [
    "Failed to merge the existing XMP sidecar /s/IMG_1.xmp: it does not hold well-formed XMP; it was left unchanged",
    "What lies at the XMP sidecar's name beside IMG_1.JPG is not an XMP sidecar; it was left unchanged.",
    "Was unter dem Namen des XMP-Sidecars neben IMG_1.JPG liegt, ist kein XMP-Sidecar; es blieb unverändert.",
  ],
  // A folder at the sidecar's name: the reason quotes an error, the refusal still decides.
  [
    "Failed to merge the existing XMP sidecar /s/IMG_1.xmp: it cannot be read (Is a directory (os error 21)); it was left unchanged",
    "What lies at the XMP sidecar's name beside IMG_1.JPG is not an XMP sidecar; it was left unchanged.",
    "Was unter dem Namen des XMP-Sidecars neben IMG_1.JPG liegt, ist kein XMP-Sidecar; es blieb unverändert.",
  ],
  [
    "Failed to merge the existing XMP sidecar /s/IMG_1.xmp: it cannot be opened (Permission denied (os error 13)); it was left unchanged",
    "This program may not read the XMP sidecar beside IMG_1.JPG; it was left unchanged.",
    "Dieses Programm darf das XMP-Sidecar neben IMG_1.JPG nicht lesen; es blieb unverändert.",
  ],
  [
    "Failed to write /s/IMG_1.xmp: it is a symbolic link, which was left as it is",
    "An output of IMG_1.JPG would be written through a symbolic link; the link was left as it is.",
    "Eine Ausgabe von IMG_1.JPG ginge durch einen symbolischen Link; der Link blieb, wie er ist.",
  ],
  [
    "Failed to write proxy file /s/IMG_1.proxy.webp: it is a symbolic link, which was left as it is",
    "An output of IMG_1.JPG would be written through a symbolic link; the link was left as it is.",
    "Eine Ausgabe von IMG_1.JPG ginge durch einen symbolischen Link; der Link blieb, wie er ist.",
  ],
  [
    "Failed to create JPEG export /s/IMG_1.zarvo.jpg: it is a symbolic link, which was left as it is",
    "An output of IMG_1.JPG would be written through a symbolic link; the link was left as it is.",
    "Eine Ausgabe von IMG_1.JPG ginge durch einen symbolischen Link; der Link blieb, wie er ist.",
  ],
];

describe("the page's sentence for a shell sentence", () => {
  it.each(cases)("%s", (sentence, english, german) => {
    expect(describeFailure(sentence, "IMG_1.JPG", "en", texts)).toBe(`${english} ${sentence}`);
    expect(describeFailure(sentence, "IMG_1.JPG", "de", texts)).toBe(`${german} ${sentence}`);
  });

  it("gives the flow's own sentence before a cause it does not know, and its fixed text without a sentence", () => {
    const sentence = "Failed to parse Lightroom params JSON for /s/IMG_1.JPG: expected a number";
    expect(describeFailure(sentence, "IMG_1.JPG", "de", texts)).toBe(`OTHER ${sentence}`);
    expect(describeFailure(undefined, "IMG_1.JPG", "de", texts)).toBe("NONE");
    expect(describeFailure("  ", "IMG_1.JPG", "de", texts)).toBe("NONE");
  });

  it("localises the page's own errors and tells a cause shared by two failures once", () => {
    expect(describeFailure(new Error("Failed to fetch"), "IMG_1.JPG", "de", texts)).toBe(
      "Die Verbindung zum Dienst ist fehlgeschlagen. Bitte prüfe deine Netzwerkverbindung.",
    );
    const sidecar = "Failed to write /s/IMG_1.xmp: No space left on device (os error 28)";
    const jpeg = "Failed to create JPEG export /s/IMG_1.zarvo.jpg: No space left on device (os error 28)";
    expect(describeFailures([sidecar, jpeg], "IMG_1.JPG", "en", texts)).toBe(
      `The disk that holds IMG_1.JPG is full. ${sidecar} ${jpeg}`,
    );
  });
});
