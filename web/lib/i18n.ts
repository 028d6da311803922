import { DESKTOP_SHELL_NAME } from "./site";

export type AppLocale = "de" | "en";

export const APP_LOCALE_STORAGE_KEY = "zarvo.locale";
export const APP_LOCALE_COOKIE_KEY = "zarvo.locale";

const LOCALE_COOKIE_ATTRIBUTES = "; path=/; max-age=31536000; samesite=lax";

/** A text, or a set of texts, in both of the page's languages. */
export type LocalizedTexts<T> = Readonly<Record<AppLocale, T>>;

/** The texts of `locale`. */
export function pickTexts<T>(texts: LocalizedTexts<T>, locale: AppLocale): T {
  return texts[locale];
}

/** The locale whose texts a value that came in as plain text gets: German for "de", English for any other. */
export function textLocale(locale: string): AppLocale {
  return locale === "de" ? "de" : "en";
}

/** Fills the {} placeholders of `text` with `values`, in order. */
export function fill(text: string, ...values: (string | number)[]): string {
  let index = 0;
  return text.replace(/\{\}/g, () => String(values[index++] ?? ""));
}

export function normalizeAppLocale(value: unknown): AppLocale {
  return value === "en" ? "en" : "de";
}

/** The stored locale text, or null when there is none or storage cannot be read. */
export function readStoredLocale(): string | null {
  try {
    return window.localStorage.getItem(APP_LOCALE_STORAGE_KEY);
  } catch {
    return null;
  }
}

/** Makes `locale` the document's language and remembers it in storage and in the cookie. */
export function applyLocale(locale: AppLocale): void {
  document.documentElement.setAttribute("lang", locale);
  try {
    window.localStorage.setItem(APP_LOCALE_STORAGE_KEY, locale);
  } catch {
    // Without storage the choice lasts for this page load only.
  }
  document.cookie = `${APP_LOCALE_COOKIE_KEY}=${locale}${LOCALE_COOKIE_ATTRIBUTES}`;
}

const JOB_STATUS_LABELS: Record<string, LocalizedTexts<string>> = {
  queued: { de: "Warteschlange", en: "Queued" },
  processing: { de: "In Bearbeitung", en: "Processing" },
  completed: { de: "Abgeschlossen", en: "Completed" },
  failed: { de: "Fehlgeschlagen", en: "Failed" },
  partial: { de: "Teilweise abgeschlossen", en: "Partially completed" },
};

export function getJobStatusLabel(status: string, locale: string): string {
  const labels = Object.hasOwn(JOB_STATUS_LABELS, status) ? JOB_STATUS_LABELS[status] : undefined;
  if (!labels) return status;
  return pickTexts(labels, textLocale(locale));
}

function escapeRegExp(text: string): string {
  return text.replace(/[.*+?^${}()|[\]\\]/g, "\\$&");
}

// A whole-message pattern, case-insensitive; `period` lets a final "." be present or absent.
function whole(text: string, period: boolean): RegExp {
  return new RegExp(`^${escapeRegExp(text)}${period ? "\\.?" : ""}$`, "i");
}

type FixedRule = { pattern: RegExp; de: string; en: string | null };

const shellName = DESKTOP_SHELL_NAME;

// Tried in this order; `en: null` keeps the message as it came.
const FIXED_RULES: FixedRule[] = [
  {
    pattern: whole("Local app sign-in is disabled for this build", true),
    de: "Der lokale App-Login ist in diesem Build deaktiviert.",
    en: null,
  },
  {
    pattern: whole("Unknown app account", true),
    de: "Dieses App-Konto wurde nicht gefunden.",
    en: "Unknown app account.",
  },
  {
    pattern: whole("Invalid password", true),
    de: "Das Passwort ist nicht korrekt.",
    en: "The password is incorrect.",
  },
  {
    pattern: whole(
      "No Supabase session found. Sign in first or configure NEXT_PUBLIC_DEV_AUTH_TOKEN for local development",
      true,
    ),
    de: "Keine Supabase-Session gefunden. Bitte melde dich zuerst an oder konfiguriere NEXT_PUBLIC_DEV_AUTH_TOKEN für die lokale Entwicklung.",
    en: "No Supabase session found. Sign in first or configure NEXT_PUBLIC_DEV_AUTH_TOKEN for local development.",
  },
  {
    pattern: whole("Failed to create canvas context for proxy generation", true),
    de: "Canvas-Kontext für die Proxy-Erzeugung konnte nicht erstellt werden.",
    en: null,
  },
  {
    pattern: whole("Failed to create canvas context for perceptual hashing", true),
    de: "Canvas-Kontext für den Perceptual-Hash konnte nicht erstellt werden.",
    en: null,
  },
  {
    pattern: whole("Failed to create canvas context for training proxy generation", true),
    de: "Canvas-Kontext für die Trainings-Proxy-Erzeugung konnte nicht erstellt werden.",
    en: null,
  },
  {
    pattern: whole("Canvas conversion returned an empty blob", true),
    de: "Die Canvas-Konvertierung hat keine Bilddaten zurückgegeben.",
    en: null,
  },
  {
    pattern: new RegExp(`^Desktop command .+ is only available in the ${escapeRegExp(shellName)} runtime\\.?$`, "i"),
    de: `Dieser Desktop-Befehl ist nur in der ${shellName}-App verfügbar.`,
    en: `This desktop command is only available in the ${shellName} app.`,
  },
  {
    pattern: whole("Invalid login credentials", false),
    de: "Die Login-Daten sind nicht korrekt.",
    en: "The login credentials are invalid.",
  },
  {
    pattern: whole("Email not confirmed", false),
    de: "Diese Email-Adresse wurde noch nicht bestätigt.",
    en: "This email address has not been confirmed yet.",
  },
  {
    pattern: whole("User already registered", false),
    de: "Dieses Konto existiert bereits.",
    en: "This account already exists.",
  },
  {
    pattern: whole("Email rate limit exceeded", false),
    de: "Zu viele Email-Anfragen. Bitte versuche es in einem Moment erneut.",
    en: "Too many email requests. Please try again in a moment.",
  },
  {
    pattern: whole("Signup is disabled", false),
    de: "Neue Registrierungen sind derzeit deaktiviert.",
    en: "Sign-up is currently disabled.",
  },
  {
    // A request that cannot be sent at all rejects with the web view's own error: Chromium-based
    // views say "Failed to fetch", the WebKit view of the desktop shell says "Load failed".
    pattern: /^(?:Failed to fetch|Load failed)$/i,
    de: "Die Verbindung zum Dienst ist fehlgeschlagen. Bitte prüfe deine Netzwerkverbindung.",
    en: "The connection to the service failed. Please check your network connection.",
  },
];

type CaptureRule = {
  pattern: RegExp;
  de: (...captures: string[]) => string;
  en: (...captures: string[]) => string;
};

const CAPTURE_RULES: CaptureRule[] = [
  {
    pattern: /^Select at most (\d+) images per batch\.?$/i,
    de: (count) => `Bitte wähle höchstens ${count} Bilder pro Batch.`,
    en: (count) => `Select at most ${count} images per batch.`,
  },
  {
    pattern: /^Proxy upload failed for (.+) with status (\d+)\.?$/i,
    de: (key, status) => `Proxy-Upload für ${key} mit Status ${status} fehlgeschlagen.`,
    en: (key, status) => `Proxy upload failed for ${key} with status ${status}.`,
  },
  {
    pattern: /^The image (.+) could not be decoded\.?$/i,
    de: (name) => `Das Bild ${name} konnte nicht dekodiert werden.`,
    en: (name) => `The image ${name} could not be decoded.`,
  },
  {
    // The job service's refusal in either language, with the service's own text after it: a message
    // kept from a run follows a later switch of language.
    pattern:
      /^(?:API request failed with status (\d+)\.|Die Anfrage an den Job-Dienst ist mit Status (\d+) fehlgeschlagen\.)(.*)$/s,
    de: (english, german, rest) =>
      `Die Anfrage an den Job-Dienst ist mit Status ${english || german} fehlgeschlagen.${rest}`,
    en: (english, german, rest) => `API request failed with status ${english || german}.${rest}`,
  },
  {
    // Lazy, so a final period stays out of the key.
    pattern: /^Missing signed upload target for (.+?)\.?$/i,
    de: (key) => `Signiertes Upload-Ziel für ${key} fehlt.`,
    en: (key) => `Missing signed upload target for ${key}.`,
  },
];

/** The text to show for a caught error message in the given locale. */
export function localizeClientErrorMessage(message: string, locale: string): string {
  const trimmed = message.trim();
  const german = locale === "de";
  for (const rule of FIXED_RULES) {
    if (rule.pattern.test(trimmed)) {
      if (german) return rule.de;
      return rule.en ?? trimmed;
    }
  }
  for (const rule of CAPTURE_RULES) {
    const match = rule.pattern.exec(trimmed);
    if (match) {
      const captures = match.slice(1);
      return german ? rule.de(...captures) : rule.en(...captures);
    }
  }
  return trimmed;
}
