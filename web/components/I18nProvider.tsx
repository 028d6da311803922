"use client";

import { createContext, useCallback, useContext, useEffect, useMemo, useRef, useState } from "react";
import type { ReactNode } from "react";
import { applyLocale, normalizeAppLocale, readStoredLocale } from "@/lib/i18n";
import type { AppLocale } from "@/lib/i18n";

type I18nContextValue = { locale: AppLocale; setLocale: (locale: AppLocale) => void };

const I18nContext = createContext<I18nContextValue | null>(null);

export function I18nProvider({ children, initialLocale = "de" }: { children: ReactNode; initialLocale?: AppLocale }) {
  const [locale, setLocaleState] = useState<AppLocale>(initialLocale);
  const restored = useRef(false);

  useEffect(() => {
    if (!restored.current) {
      restored.current = true;
      const stored = normalizeAppLocale(readStoredLocale());
      if (stored !== locale) {
        // The next render applies it.
        setLocaleState(stored);
        return;
      }
    }
    applyLocale(locale);
  }, [locale]);

  const setLocale = useCallback((next: AppLocale) => setLocaleState(next), []);
  const value = useMemo(() => ({ locale, setLocale }), [locale, setLocale]);
  return <I18nContext.Provider value={value}>{children}</I18nContext.Provider>;
}

export function useI18n(): I18nContextValue {
  const value = useContext(I18nContext);
  if (!value) throw new Error("useI18n must be used inside I18nProvider.");
  return value;
}
