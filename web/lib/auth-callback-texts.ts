// The completion page's texts, apart from its component so that the build can give the German
// title its syllable breaks (german-syllable-breaks.ts).
export const AUTH_CALLBACK_TEXTS = {
  de: {
    badge: "Auth Callback",
    title: "Authentifizierung wird abgeschlossen",
    continue: "Weiter zum Dashboard",
    back: "Zurück zum Login",
    completing: "Authentifizierung wird abgeschlossen...",
    supabaseMissing: "Supabase-Umgebungsvariablen fehlen.",
    sessionRestored: "Session wiederhergestellt. Weiterleitung zum Dashboard...",
    noAuthCode: "Kein Auth-Code gefunden. Bitte gehe zur Anmeldung zurück und versuche es erneut.",
    authCompleted: "Authentifizierung abgeschlossen. Weiterleitung zum Dashboard...",
  },
  en: {
    badge: "Auth callback",
    title: "Authentication handoff",
    continue: "Continue to dashboard",
    back: "Back to login",
    completing: "Completing authentication...",
    supabaseMissing: "Supabase environment variables are missing.",
    sessionRestored: "Session restored. Redirecting to dashboard...",
    noAuthCode: "No auth code found. Return to login and try again.",
    authCompleted: "Authentication completed. Redirecting to dashboard...",
  },
};
