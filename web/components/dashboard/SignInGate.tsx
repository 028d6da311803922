"use client";

import { useEffect, useState } from "react";
import Link from "next/link";
import { useRouter } from "next/navigation";
import { useI18n } from "@/components/I18nProvider";
import { DashboardWorkspace } from "@/components/dashboard/DashboardWorkspace";
import { useScenarioChoices } from "@/components/dashboard/useScenarioChoices";
import { checkDashboardAccess, signOutOfApp } from "@/lib/session";
import { DESKTOP_SHELL_NAME } from "@/lib/site";
import { pickTexts } from "@/lib/i18n";

const TEXTS = {
  de: {
    developmentTokenActive: "Entwicklungs-Token aktiv",
    appLoginSuffix: "App-Login",
    authCheckingTitle: "Zugriff wird geprüft",
    authCheckingBody: "Die aktuelle App-Session wird validiert, bevor der Desktop-Workflow geladen wird.",
    authRequiredTitle: "Anmeldung erforderlich",
    authRequiredBody:
      "Der Desktop-Workflow liegt hinter authentifiziertem Zugriff. Melde dich zuerst an, um Training, Batch-Läufe, lokales XMP-Schreiben und JPEG-Export zu nutzen.",
    authRequiredLogin: "Zum Login",
    authRequiredHome: "Zur Startseite",
    signOut: "Abmelden",
    title: "Desktop Dashboard",
    sessionSummary: `Session: {session}. Der Batch-Flow erzeugt Proxys, startet Jobs, verarbeitet sie über die API und schreibt lokal XMP plus JPEG-Exporte in Originalauflösung, wenn ${DESKTOP_SHELL_NAME} aktiv ist.`,
  },
  en: {
    developmentTokenActive: "Development token active",
    appLoginSuffix: "App login",
    authCheckingTitle: "Checking access",
    authCheckingBody: "Validating the current app session before loading the desktop workflow.",
    authRequiredTitle: "Sign-in required",
    authRequiredBody:
      "The desktop workflow sits behind authenticated access. Sign in first to unlock training, batch runs, local XMP writing, and JPEG export.",
    authRequiredLogin: "Go to login",
    authRequiredHome: "Back home",
    signOut: "Sign out",
    title: "Desktop dashboard",
    sessionSummary: `Session: {session}. The batch flow prepares proxies, creates jobs, processes them through the API, and writes local XMP plus same-resolution JPEG exports when running inside ${DESKTOP_SHELL_NAME}.`,
  },
};

type Gate = { done: false } | { done: true; signedIn: false } | { done: true; signedIn: true; label: string };

export function SignInGate() {
  const { locale } = useI18n();
  const texts = pickTexts(TEXTS, locale);
  const router = useRouter();
  const [gate, setGate] = useState<Gate>({ done: false });
  // Loaded and kept while the gate still shows its checking or sign-in card.
  const choices = useScenarioChoices();

  useEffect(() => {
    checkDashboardAccess(texts).then((check) =>
      setGate(check.signedIn ? { done: true, signedIn: true, label: check.label } : { done: true, signedIn: false }),
    );
  }, [texts]);

  async function signOut() {
    await signOutOfApp();
    setGate({ done: true, signedIn: false });
    router.push("/login");
    router.refresh();
  }

  if (!gate.done) {
    return (
      <main className="zarvo-shell">
        <section className="zarvo-card zarvo-stack">
          <h1>{texts.authCheckingTitle}</h1>
          <p className="zarvo-muted">{texts.authCheckingBody}</p>
        </section>
      </main>
    );
  }
  if (!gate.signedIn) {
    return (
      <main className="zarvo-shell">
        <section className="zarvo-card zarvo-stack">
          <h1>{texts.authRequiredTitle}</h1>
          <p className="zarvo-muted zarvo-auth-required-body">{texts.authRequiredBody}</p>
          <div className="zarvo-actions">
            <Link className="zarvo-button" href="/login">
              {texts.authRequiredLogin}
            </Link>
            <Link className="zarvo-button secondary" href="/">
              {texts.authRequiredHome}
            </Link>
          </div>
        </section>
      </main>
    );
  }

  return (
    <main className="zarvo-shell">
      <section className="zarvo-card zarvo-stack">
        <div className="zarvo-actions">
          <button className="zarvo-button secondary" type="button" onClick={signOut}>
            {texts.signOut}
          </button>
        </div>
        <h1>{texts.title}</h1>
        <p className="zarvo-muted" data-testid="session-summary">
          {texts.sessionSummary.replace("{session}", gate.label)}
        </p>
      </section>
      <DashboardWorkspace choices={choices} />
    </main>
  );
}
