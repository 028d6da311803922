// The causes a photographer meets most, told in the page's language. The shell answers a failure
// with one English sentence that names the file and the reason; the page recognises the common
// reasons in it and puts its own sentence, naming the photo, before the shell's. The sentence is
// recognised by the operating system's error number where it carries one and otherwise by the
// phrases the shell's refusals keep, so rewording the rest of a sentence changes nothing here.
import { fill, localizeClientErrorMessage, pickTexts, textLocale } from "./i18n";
import type { LocalizedTexts } from "./i18n";

export type ShellCause =
  | "linkAtOutput"
  | "sidecarNotXmp"
  | "sidecarNotReadable"
  | "readOnlyFolder"
  | "folderNotWritable"
  | "notReadable"
  | "diskFull"
  | "fileGone"
  | "folderAtOutput"
  | "tooLarge"
  | "cutOff"
  | "notAPicture";

// {} is the photo's file name.
const CAUSE_TEXTS: LocalizedTexts<Record<ShellCause, string>> = {
  de: {
    linkAtOutput: "Eine Ausgabe von {} ginge durch einen symbolischen Link; der Link blieb, wie er ist.",
    sidecarNotXmp: "Was unter dem Namen des XMP-Sidecars neben {} liegt, ist kein XMP-Sidecar; es blieb unverändert.",
    sidecarNotReadable: "Dieses Programm darf das XMP-Sidecar neben {} nicht lesen; es blieb unverändert.",
    readOnlyFolder: "Der Ordner von {} ist schreibgeschützt; dort kann nichts geschrieben werden.",
    folderNotWritable: "Dieses Programm darf nicht in den Ordner von {} schreiben.",
    notReadable: "Dieses Programm darf {} nicht lesen.",
    diskFull: "Der Datenträger mit {} ist voll.",
    fileGone: "{} liegt nicht mehr dort, wo es gewählt wurde: es wurde verschoben oder gelöscht.",
    folderAtOutput: "Wo eine Ausgabe von {} hingehört, liegt ein Ordner; er blieb, wie er ist.",
    tooLarge: "{} ist zu groß für den Speicher, den sich dieses Programm für ein Bild erlaubt.",
    cutOff: "{} ist abgeschnitten: die Datei endet, bevor ihr Bild zu Ende ist.",
    notAPicture: "{} ist kein Bild, das dieses Programm lesen kann.",
  },
  en: {
    linkAtOutput: "An output of {} would be written through a symbolic link; the link was left as it is.",
    sidecarNotXmp: "What lies at the XMP sidecar's name beside {} is not an XMP sidecar; it was left unchanged.",
    sidecarNotReadable: "This program may not read the XMP sidecar beside {}; it was left unchanged.",
    readOnlyFolder: "The folder of {} is read-only; nothing can be written there.",
    folderNotWritable: "This program may not write into the folder of {}.",
    notReadable: "This program may not read {}.",
    diskFull: "The disk that holds {} is full.",
    fileGone: "{} is no longer where it was picked: it was moved or deleted.",
    folderAtOutput: "A folder stands where an output of {} would go; it was left as it is.",
    tooLarge: "{} is too large for the memory this program allows itself for one picture.",
    cutOff: "{} is cut off: the file ends before its picture does.",
    notAPicture: "{} is not a picture this program can read.",
  },
};

type PhraseRule = { cause: ShellCause; pattern: RegExp };

// Refusals that keep their phrase whatever else they say; tried before the error numbers, since
// the reasons they quote may carry one.
const REFUSALS: PhraseRule[] = [
  { cause: "linkAtOutput", pattern: /\bis a symbolic link\b/i },
  // A sidecar kept from being read is another program's, not a file of another kind.
  {
    cause: "sidecarNotReadable",
    pattern: /^Failed to merge the existing XMP sidecar .+\(os error (?:1|13)\).*; it was left unchanged\.?$/is,
  },
  { cause: "sidecarNotXmp", pattern: /^Failed to merge the existing XMP sidecar .+; it was left unchanged\.?$/is },
];

// What the decoders say about a file they cannot use; a file that ends early before the rest.
const PICTURE_RULES: PhraseRule[] = [
  { cause: "tooLarge", pattern: /\bMemory limit exceeded\b/i },
  {
    cause: "cutOff",
    pattern: /\b(?:Premature end of|ends early|Not enough image data|Read Error\b|unexpected end of file)/i,
  },
  {
    cause: "notAPicture",
    pattern:
      /\b(?:Format error decoding|The image format .+ is not supported|was not recognized as an image format|The image format could not be determined|supports only .+ files)/i,
  },
];

// The operating system's error numbers on Linux, as the shell quotes them: "(os error 13)".
const EPERM = 1;
const ENOENT = 2;
const EACCES = 13;
const EISDIR = 21;
const ENOSPC = 28;
const EROFS = 30;
const EDQUOT = 122;

function osErrorNumber(sentence: string): number | null {
  const match = /\(os error (\d+)\)/.exec(sentence);
  return match ? Number(match[1]) : null;
}

// The shell's sentences for an output it could not create or put in place start so.
const WRITING = /^Failed to (?:write|create)\b/i;

function causeOfOsError(error: number, sentence: string): ShellCause | null {
  switch (error) {
    case EROFS:
      return "readOnlyFolder";
    case EACCES:
    case EPERM:
      return WRITING.test(sentence) ? "folderNotWritable" : "notReadable";
    case ENOSPC:
    case EDQUOT:
      return "diskFull";
    case ENOENT:
      return "fileGone";
    case EISDIR:
      return "folderAtOutput";
    default:
      return null;
  }
}

/** The common cause a shell sentence reports, or null for any other. */
export function shellCauseOf(sentence: string): ShellCause | null {
  const trimmed = sentence.trim();
  const refusal = REFUSALS.find((rule) => rule.pattern.test(trimmed));
  if (refusal) return refusal.cause;
  const error = osErrorNumber(trimmed);
  const byNumber = error === null ? null : causeOfOsError(error, trimmed);
  if (byNumber) return byNumber;
  return PICTURE_RULES.find((rule) => rule.pattern.test(trimmed))?.cause ?? null;
}

/** The page's sentence for `cause`, naming the photo `fileName`. */
export function causeText(cause: ShellCause, fileName: string, locale: string): string {
  return fill(pickTexts(CAUSE_TEXTS, textLocale(locale))[cause], fileName);
}

/**
 * What the page says about a failure of the photo `fileName`: the page's own error objects after
 * localisation; a shell sentence after the page's sentence for its cause, or after `otherCause`
 * when the cause is not one the page knows; `noSentence` when the failure says nothing at all.
 */
export function describeFailure(
  failure: unknown,
  fileName: string,
  locale: string,
  texts: { otherCause: string; noSentence: string },
): string {
  return describeFailures([failure], fileName, locale, texts);
}

/** As `describeFailure` for several failures of one photo; a cause already told is not told again. */
export function describeFailures(
  failures: readonly unknown[],
  fileName: string,
  locale: string,
  texts: { otherCause: string; noSentence: string },
): string {
  const parts: string[] = [];
  const add = (part: string) => {
    if (part !== "" && !parts.includes(part)) parts.push(part);
  };
  for (const failure of failures) {
    if (failure instanceof Error) {
      add(localizeClientErrorMessage(failure.message, locale));
      continue;
    }
    const sentence = typeof failure === "string" ? failure.trim() : "";
    if (sentence === "") continue;
    const cause = shellCauseOf(sentence);
    add(cause ? causeText(cause, fileName, locale) : texts.otherCause);
    add(sentence);
  }
  return parts.length > 0 ? parts.join(" ") : texts.noSentence;
}
