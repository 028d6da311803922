"use client";

import { useEffect, useState } from "react";
import Link from "next/link";
import { useRouter } from "next/navigation";
import { useI18n } from "@/components/I18nProvider";
import { useSyllableBreaks } from "@/components/SyllableBreaks";
import { AUTH_CALLBACK_TEXTS } from "@/lib/auth-callback-texts";
import { localizeClientErrorMessage, pickTexts } from "@/lib/i18n";
import { getSupabaseBrowserClient } from "@/lib/supabase-browser";
import type { SupabaseClient } from "@supabase/supabase-js";

// A returned code can be exchanged only once. The steps run again when the language changes (the
// provider switches to the stored language right after start), so each code's exchange is kept
// for the page load and a later run reads its outcome instead of spending the code a second time.
const exchanges = new Map<string, Promise<string | null>>();

function exchangeOnce(client: SupabaseClient, code: string): Promise<string | null> {
  let exchange = exchanges.get(code);
  if (!exchange) {
    exchange = client.auth.exchangeCodeForSession(code).then(({ error }) => (error ? error.message : null));
    exchanges.set(code, exchange);
  }
  return exchange;
}

export function AuthCallback() {
  const { locale } = useI18n();
  const texts = pickTexts(AUTH_CALLBACK_TEXTS, locale);
  const breakable = useSyllableBreaks();
  const router = useRouter();
  const [status, setStatus] = useState(texts.completing);

  useEffect(() => {
    // Each answer sets the status when it arrives, so after a language change the later one wins.
    const show = (text: string) => setStatus(text);
    async function complete() {
      const client = getSupabaseBrowserClient();
      if (!client) return show(texts.supabaseMissing);
      const code = new URLSearchParams(window.location.search).get("code");
      if (code) {
        const failure = await exchangeOnce(client, code);
        if (failure !== null) return show(localizeClientErrorMessage(failure, locale));
        show(texts.authCompleted);
        router.replace("/dashboard");
        return;
      }
      const { data } = await client.auth.getSession();
      if (data.session) {
        show(texts.sessionRestored);
        router.replace("/dashboard");
      } else {
        show(texts.noAuthCode);
      }
    }
    complete().catch((failure: unknown) =>
      show(localizeClientErrorMessage(failure instanceof Error ? failure.message : String(failure), locale)),
    );
  }, [locale, router, texts]);

  return (
    <main className="zarvo-shell">
      <section className="zarvo-card zarvo-stack zarvo-callback-card">
        <span className="zarvo-status">{texts.badge}</span>
        <h1 className="zarvo-callback-title">{breakable(texts.title)}</h1>
        <p className="zarvo-muted" role="status">
          {status}
        </p>
        <div className="zarvo-actions">
          <Link className="zarvo-button" href="/dashboard">
            {texts.continue}
          </Link>
          <Link className="zarvo-button secondary" href="/login">
            {texts.back}
          </Link>
        </div>
      </section>
    </main>
  );
}
