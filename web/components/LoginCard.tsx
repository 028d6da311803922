"use client";

import { useState } from "react";
import type { FormEvent } from "react";
import { useRouter } from "next/navigation";
import { BreakAfter } from "@/components/BreakAfter";
import { useI18n } from "@/components/I18nProvider";
import { getLocalAppEmail, isLocalAppLoginEnabled } from "@/lib/dev-auth";
import { localizeClientErrorMessage, pickTexts } from "@/lib/i18n";
import { authenticateLocalAppUser, persistLocalAppSession } from "@/lib/local-app-session";
import { getSupabaseBrowserClient, getSupabaseRedirectUrl } from "@/lib/supabase-browser";
import type { SupabaseClient } from "@supabase/supabase-js";

const TEXTS = {
  de: {
    eyebrow: "Supabase Login",
    localAppEmail: "App Email",
    localAppPassword: "Passwort",
    localPasswordPlaceholder: "App-Passwort eingeben",
    signInToApp: "In App anmelden",
    localAppHint: "Lokaler App-Login ist in diesem Nicht-Produktiv-Build zuschaltbar.",
    directWayHint: "Email und Passwort sind hier der direkte Weg. Alternativ bleiben Magic Link und OAuth verfügbar.",
    alternativeMethods: "Alternative Login-Methoden",
    loginMethods: "Login-Methoden",
    email: "Email",
    password: "Passwort",
    passwordPlaceholder: "Passwort eingeben",
    passwordSignIn: "Mit Passwort anmelden",
    magicLink: "Magic Link senden",
    google: "Mit Google fortfahren",
    apple: "Mit Apple fortfahren",
    redirects: (url: string) => `Redirects für Passwort, OAuth und Magic Link zeigen auf \`${url}\`.`,
    signedInAs: (email: string) => `Angemeldet als ${email}. Dashboard wird geöffnet...`,
    signedInSuccessfully: "Erfolgreich angemeldet. Dashboard wird geöffnet...",
    magicLinkSent: "Magic Link versendet. Du kannst im Browser oder über den Desktop-Callback fortfahren.",
    redirectingToProvider: (provider: string) => `Weiterleitung zum ${provider}-Login...`,
    localSignInFailed: "Lokaler App-Login fehlgeschlagen.",
    supabaseMissing: "Supabase-Umgebungsvariablen fehlen.",
  },
  en: {
    eyebrow: "Supabase login",
    localAppEmail: "App email",
    localAppPassword: "Password",
    localPasswordPlaceholder: "Enter your app password",
    signInToApp: "Sign in to app",
    localAppHint: "Local app login can be enabled in this non-production build.",
    directWayHint:
      "Email and password are the direct path here. Magic link and OAuth remain available as alternatives.",
    alternativeMethods: "Alternative sign-in methods",
    loginMethods: "Sign-in methods",
    email: "Email",
    password: "Password",
    passwordPlaceholder: "Enter password",
    passwordSignIn: "Sign in with password",
    magicLink: "Send magic link",
    google: "Continue with Google",
    apple: "Continue with Apple",
    redirects: (url: string) => `Password, OAuth, and magic-link redirects point to \`${url}\`.`,
    signedInAs: (email: string) => `Signed in as ${email}. Opening dashboard...`,
    signedInSuccessfully: "Signed in successfully. Opening dashboard...",
    magicLinkSent: "Magic link sent. Continue in the browser or desktop callback.",
    redirectingToProvider: (provider: string) => `Redirecting to ${provider} sign-in...`,
    localSignInFailed: "Local app sign-in failed.",
    supabaseMissing: "Supabase environment variables are missing.",
  },
};

const PROVIDER_NAMES: Record<string, string> = { google: "Google", apple: "Apple" };

// What password managers look for: the account's address, then the password they saved for it.
const AUTOCOMPLETE = { email: "email", password: "current-password" } as const;

type FieldProps = {
  id: string;
  kind: keyof typeof AUTOCOMPLETE;
  label: string;
  placeholder: string;
  value: string;
  onChange: (value: string) => void;
};

function Field({ id, kind, label, placeholder, value, onChange }: FieldProps) {
  return (
    <label className="zarvo-label" htmlFor={id}>
      {label}
      <input
        className="zarvo-input"
        id={id}
        name={id}
        type={kind}
        autoComplete={AUTOCOMPLETE[kind]}
        placeholder={placeholder}
        value={value}
        onChange={(event) => onChange(event.target.value)}
      />
    </label>
  );
}

export function LoginCard() {
  const { locale } = useI18n();
  const texts = pickTexts(TEXTS, locale);
  const router = useRouter();
  const localLogin = isLocalAppLoginEnabled();
  const redirectUrl = getSupabaseRedirectUrl();
  const [email, setEmail] = useState(getLocalAppEmail);
  const [password, setPassword] = useState("");
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [success, setSuccess] = useState<string | null>(null);

  // Every action of the card starts alike; without a client it stops with the settings message.
  function begin(): SupabaseClient | null {
    setBusy(true);
    setError(null);
    setSuccess(null);
    const client = getSupabaseBrowserClient();
    if (!client) {
      setBusy(false);
      setError(texts.supabaseMissing);
    }
    return client;
  }

  // Runs one hosted sign-in action; a failure the client reports, or throws, shows in the error line.
  async function run(
    action: (client: SupabaseClient) => Promise<{ error: { message: string } | null }>,
    onSuccess: () => void,
  ) {
    const client = begin();
    if (!client) return;
    let failure: string | null = null;
    try {
      const { error: reported } = await action(client);
      failure = reported ? reported.message : null;
    } catch (thrown) {
      failure = thrown instanceof Error ? thrown.message : String(thrown);
    }
    setBusy(false);
    if (failure !== null) setError(localizeClientErrorMessage(failure, locale));
    else onSuccess();
  }

  const signInWithPassword = () =>
    run(
      (client) => client.auth.signInWithPassword({ email, password }),
      () => {
        setSuccess(texts.signedInSuccessfully);
        router.push("/dashboard");
        router.refresh();
      },
    );

  const sendMagicLink = () =>
    run(
      (client) => client.auth.signInWithOtp({ email, options: { emailRedirectTo: redirectUrl } }),
      () => setSuccess(texts.magicLinkSent),
    );

  const continueWith = (provider: "google" | "apple") =>
    run(
      (client) => client.auth.signInWithOAuth({ provider, options: { redirectTo: redirectUrl } }),
      () => setSuccess(texts.redirectingToProvider(PROVIDER_NAMES[provider] ?? provider)),
    );

  async function signInToApp() {
    setBusy(true);
    setError(null);
    setSuccess(null);
    try {
      const session = await authenticateLocalAppUser(email, password);
      persistLocalAppSession(session);
      setSuccess(texts.signedInAs(session.email));
      router.push("/dashboard");
      router.refresh();
    } catch (failure) {
      const message = failure instanceof Error ? failure.message : "";
      setError(message ? localizeClientErrorMessage(message, locale) : texts.localSignInFailed);
    } finally {
      setBusy(false);
    }
  }

  const hasEmail = email !== "";
  const hasPassword = password !== "";
  const canSignIn = !busy && hasEmail && hasPassword;

  // Each sign-in is a form, so that Enter in either field signs in and password managers offer and
  // save the account; the page stays where it is and signs in with its own call.
  const submitWith = (signIn: () => void) => (event: FormEvent<HTMLFormElement>) => {
    event.preventDefault();
    if (canSignIn) signIn();
  };

  return (
    <section className="zarvo-card zarvo-stack zarvo-login-card">
      <p className="zarvo-home-eyebrow">{texts.eyebrow}</p>
      {localLogin ? (
        <>
          <form className="zarvo-stack" onSubmit={submitWith(signInToApp)}>
            <Field
              id="email"
              kind="email"
              label={texts.localAppEmail}
              placeholder={getLocalAppEmail()}
              value={email}
              onChange={setEmail}
            />
            <Field
              id="password"
              kind="password"
              label={texts.localAppPassword}
              placeholder={texts.localPasswordPlaceholder}
              value={password}
              onChange={setPassword}
            />
            <div className="zarvo-actions">
              <button className="zarvo-button" type="submit" disabled={!canSignIn}>
                {texts.signInToApp}
              </button>
            </div>
          </form>
          <p className="zarvo-muted">{texts.localAppHint}</p>
          <div className="zarvo-divider" />
        </>
      ) : (
        <p className="zarvo-muted">{texts.directWayHint}</p>
      )}
      <p className="zarvo-muted">{localLogin ? texts.alternativeMethods : texts.loginMethods}</p>
      <form className="zarvo-stack" onSubmit={submitWith(signInWithPassword)}>
        <div className="zarvo-login-fields">
          <Field
            id="hosted-email"
            kind="email"
            label={texts.email}
            placeholder={getLocalAppEmail()}
            value={email}
            onChange={setEmail}
          />
          <Field
            id="hosted-password"
            kind="password"
            label={texts.password}
            placeholder={texts.passwordPlaceholder}
            value={password}
            onChange={setPassword}
          />
        </div>
        <div className="zarvo-actions">
          <button className="zarvo-button" type="submit" disabled={!canSignIn}>
            {texts.passwordSignIn}
          </button>
          <button className="zarvo-button secondary" type="button" disabled={busy || !hasEmail} onClick={sendMagicLink}>
            {texts.magicLink}
          </button>
          <button
            className="zarvo-button secondary"
            type="button"
            disabled={busy}
            onClick={() => continueWith("google")}
          >
            {texts.google}
          </button>
          <button
            className="zarvo-button secondary"
            type="button"
            disabled={busy}
            onClick={() => continueWith("apple")}
          >
            {texts.apple}
          </button>
        </div>
      </form>
      <p className="zarvo-muted">
        <BreakAfter text={texts.redirects(redirectUrl)} characters="/." />
      </p>
      {error ? (
        <p className="zarvo-message is-error" role="alert">
          {error}
        </p>
      ) : null}
      {success ? (
        <p className="zarvo-message is-success" role="status">
          {success}
        </p>
      ) : null}
    </section>
  );
}
