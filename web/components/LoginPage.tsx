"use client";

import Link from "next/link";
import { useI18n } from "@/components/I18nProvider";
import { LoginCard } from "@/components/LoginCard";
import { PublicFooter } from "@/components/PublicFooter";
import { pickTexts } from "@/lib/i18n";

const TEXTS = {
  de: {
    heroEyebrow: "Sicherer Zugang",
    heroTitle: "Login für Desktop-App und Webzugang",
    heroBody:
      "Melde dich mit Email und Passwort an oder nutze alternativ Magic Link, Google oder Apple. Nach dem Login landest du direkt im Batch-Dashboard.",
    asideEyebrow: "Nach dem Login",
    asideTitle: "Direkt weiter in den Produktionsfluss",
    asideBody:
      "Training, Batch-Auswahl, Statusverfolgung und lokale Ausgabe liegen hinter derselben Anmeldung, damit der Wechsel zwischen Web und Desktop sauber bleibt.",
    highlights: [
      "Email/Passwort für den schnellsten Einstieg",
      "Magic Link und OAuth bleiben als Fallback verfügbar",
      "Dashboard öffnet nach erfolgreichem Login direkt weiter",
    ],
    backHome: "Zur Startseite",
    toDashboard: "Zum Dashboard",
  },
  en: {
    heroEyebrow: "Secure access",
    heroTitle: "Login for desktop app and web access",
    heroBody:
      "Sign in with email and password, or use magic link, Google, or Apple instead. After login you land directly inside the batch dashboard.",
    asideEyebrow: "After login",
    asideTitle: "Straight back into production",
    asideBody:
      "Training, batch selection, status tracking, and local output sit behind the same account so moving between web and desktop stays clean.",
    highlights: [
      "Email/password is the fastest path in",
      "Magic link and OAuth remain available as fallback",
      "The dashboard opens right after a successful sign-in",
    ],
    backHome: "Back home",
    toDashboard: "Open dashboard",
  },
};

export function LoginPage() {
  const { locale } = useI18n();
  const texts = pickTexts(TEXTS, locale);
  return (
    <main className="zarvo-shell">
      <section className="zarvo-card zarvo-stack">
        <p className="zarvo-home-eyebrow">{texts.heroEyebrow}</p>
        <h1>{texts.heroTitle}</h1>
        <p className="zarvo-muted">{texts.heroBody}</p>
      </section>
      <div className="zarvo-login-layout">
        <LoginCard />
        <aside className="zarvo-card zarvo-stack">
          <p className="zarvo-home-eyebrow">{texts.asideEyebrow}</p>
          <h2>{texts.asideTitle}</h2>
          <p className="zarvo-muted">{texts.asideBody}</p>
          <div className="zarvo-actions">
            {texts.highlights.map((highlight) => (
              <span className="zarvo-home-chip" key={highlight}>
                {highlight}
              </span>
            ))}
          </div>
          <div className="zarvo-actions">
            <Link className="zarvo-button secondary" href="/">
              {texts.backHome}
            </Link>
            <Link className="zarvo-button" href="/dashboard">
              {texts.toDashboard}
            </Link>
          </div>
        </aside>
      </div>
      <PublicFooter />
    </main>
  );
}
