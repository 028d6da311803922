"use client";

import { useEffect, useState } from "react";
import { useI18n } from "./I18nProvider";
import type { AppLocale } from "@/lib/i18n";
import { applyTheme, readStoredTheme, resolveAppTheme, storeTheme } from "@/lib/theme";
import type { AppTheme } from "@/lib/theme";

const texts = {
  de: {
    languageToggleLabel: "Sprache wechseln",
    themeToggleLabel: "Farbschema wechseln",
    darkroom: "Studio Dark",
    warm: "Soft Warm",
  },
  en: {
    languageToggleLabel: "Switch language",
    themeToggleLabel: "Switch color theme",
    darkroom: "Studio Dark",
    warm: "Soft Warm",
  },
};

const LOCALES: AppLocale[] = ["de", "en"];
const THEMES: AppTheme[] = ["darkroom", "warm"];

export function ThemeToggle() {
  const { locale, setLocale } = useI18n();
  const t = locale === "de" ? texts.de : texts.en;
  const [theme, setTheme] = useState<AppTheme>("darkroom");

  useEffect(() => {
    // The resolved value is applied but not written back: an old stored name stays until the
    // user picks a theme.
    const stored = resolveAppTheme(readStoredTheme());
    setTheme(stored);
    applyTheme(stored);
  }, []);

  const pickTheme = (next: AppTheme) => {
    setTheme(next);
    storeTheme(next);
    applyTheme(next);
  };

  return (
    <div className="zarvo-floating-tools">
      <div className="zarvo-toggle" role="group" aria-label={t.languageToggleLabel}>
        {LOCALES.map((code) => (
          <button
            key={code}
            type="button"
            className={code === locale ? "zarvo-toggle-button is-active" : "zarvo-toggle-button"}
            aria-pressed={code === locale}
            onClick={() => setLocale(code)}
          >
            {code.toUpperCase()}
          </button>
        ))}
      </div>
      <div className="zarvo-toggle" role="group" aria-label={t.themeToggleLabel}>
        {THEMES.map((name) => (
          <button
            key={name}
            type="button"
            className={name === theme ? "zarvo-toggle-button is-active" : "zarvo-toggle-button"}
            aria-pressed={name === theme}
            onClick={() => pickTheme(name)}
          >
            {t[name]}
          </button>
        ))}
      </div>
    </div>
  );
}
