import { describe, expect, it } from "vitest";
import { localizeClientErrorMessage } from "@/lib/i18n";

// [message, German, English]
const cases: [string, string, string][] = [
  [
    "Local app sign-in is disabled for this build",
    "Der lokale App-Login ist in diesem Build deaktiviert.",
    "Local app sign-in is disabled for this build",
  ],
  [
    "Local app sign-in is disabled for this build.",
    "Der lokale App-Login ist in diesem Build deaktiviert.",
    "Local app sign-in is disabled for this build.",
  ],
  ["  unknown APP account ", "Dieses App-Konto wurde nicht gefunden.", "Unknown app account."],
  ["Invalid password.", "Das Passwort ist nicht korrekt.", "The password is incorrect."],
  [
    "No Supabase session found. Sign in first or configure NEXT_PUBLIC_DEV_AUTH_TOKEN for local development.",
    "Keine Supabase-Session gefunden. Bitte melde dich zuerst an oder konfiguriere NEXT_PUBLIC_DEV_AUTH_TOKEN für die lokale Entwicklung.",
    "No Supabase session found. Sign in first or configure NEXT_PUBLIC_DEV_AUTH_TOKEN for local development.",
  ],
  [
    "Failed to create canvas context for proxy generation",
    "Canvas-Kontext für die Proxy-Erzeugung konnte nicht erstellt werden.",
    "Failed to create canvas context for proxy generation",
  ],
  [
    "Failed to create canvas context for perceptual hashing.",
    "Canvas-Kontext für den Perceptual-Hash konnte nicht erstellt werden.",
    "Failed to create canvas context for perceptual hashing.",
  ],
  [
    "Failed to create canvas context for training proxy generation",
    "Canvas-Kontext für die Trainings-Proxy-Erzeugung konnte nicht erstellt werden.",
    "Failed to create canvas context for training proxy generation",
  ],
  [
    "Canvas conversion returned an empty blob.",
    "Die Canvas-Konvertierung hat keine Bilddaten zurückgegeben.",
    "Canvas conversion returned an empty blob.",
  ],
  [
    "Desktop command render_jpeg_export is only available in the Zarvo Desktop runtime.",
    "Dieser Desktop-Befehl ist nur in der Zarvo Desktop-App verfügbar.",
    "This desktop command is only available in the Zarvo Desktop app.",
  ],
  ["INVALID LOGIN CREDENTIALS", "Die Login-Daten sind nicht korrekt.", "The login credentials are invalid."],
  // The service's messages take no final period: with one, nothing matches.
  ["Invalid login credentials.", "Invalid login credentials.", "Invalid login credentials."],
  [
    "Email not confirmed",
    "Diese Email-Adresse wurde noch nicht bestätigt.",
    "This email address has not been confirmed yet.",
  ],
  ["User already registered", "Dieses Konto existiert bereits.", "This account already exists."],
  [
    "Email rate limit exceeded",
    "Zu viele Email-Anfragen. Bitte versuche es in einem Moment erneut.",
    "Too many email requests. Please try again in a moment.",
  ],
  ["Signup is disabled", "Neue Registrierungen sind derzeit deaktiviert.", "Sign-up is currently disabled."],
  [
    "Failed to fetch",
    "Die Verbindung zum Dienst ist fehlgeschlagen. Bitte prüfe deine Netzwerkverbindung.",
    "The connection to the service failed. Please check your network connection.",
  ],
  [
    "Load failed",
    "Die Verbindung zum Dienst ist fehlgeschlagen. Bitte prüfe deine Netzwerkverbindung.",
    "The connection to the service failed. Please check your network connection.",
  ],
  [
    "Select at most 100 images per batch",
    "Bitte wähle höchstens 100 Bilder pro Batch.",
    "Select at most 100 images per batch.",
  ],
  [
    "select at most 7 images per batch.",
    "Bitte wähle höchstens 7 Bilder pro Batch.",
    "Select at most 7 images per batch.",
  ],
  [
    "Select at most many images per batch",
    "Select at most many images per batch",
    "Select at most many images per batch",
  ],
  [
    "Proxy upload failed for u/1/a b.webp with status 403",
    "Proxy-Upload für u/1/a b.webp mit Status 403 fehlgeschlagen.",
    "Proxy upload failed for u/1/a b.webp with status 403.",
  ],
  [
    "API request failed with status 500. upstream down",
    "Die Anfrage an den Job-Dienst ist mit Status 500 fehlgeschlagen. upstream down",
    "API request failed with status 500. upstream down",
  ],
  [
    "Die Anfrage an den Job-Dienst ist mit Status 409 fehlgeschlagen.",
    "Die Anfrage an den Job-Dienst ist mit Status 409 fehlgeschlagen.",
    "API request failed with status 409.",
  ],
  [
    "Missing signed upload target for proxies/img-1.webp.",
    "Signiertes Upload-Ziel für proxies/img-1.webp fehlt.",
    "Missing signed upload target for proxies/img-1.webp.",
  ],
  [
    "Missing signed upload target for proxies/img-1.webp",
    "Signiertes Upload-Ziel für proxies/img-1.webp fehlt.",
    "Missing signed upload target for proxies/img-1.webp.",
  ],
  [
    "The image IMG 7.jpg could not be decoded.",
    "Das Bild IMG 7.jpg konnte nicht dekodiert werden.",
    "The image IMG 7.jpg could not be decoded.",
  ],
  // The browser's own decoding error is not the page's: it stays as it came.
  [
    "The source image could not be decoded.",
    "The source image could not be decoded.",
    "The source image could not be decoded.",
  ],
  ["  Something else broke.  ", "Something else broke.", "Something else broke."],
  ["Invalid password, try again", "Invalid password, try again", "Invalid password, try again"],
];

describe("localizeClientErrorMessage", () => {
  it.each(cases)("%j", (message, german, english) => {
    expect(localizeClientErrorMessage(message, "de")).toBe(german);
    expect(localizeClientErrorMessage(message, "en")).toBe(english);
  });

  it("treats every locale other than de as English", () => {
    expect(localizeClientErrorMessage("Failed to fetch", "fr")).toBe(
      "The connection to the service failed. Please check your network connection.",
    );
  });
});
