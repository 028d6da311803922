"use client";

import { useEffect, useState } from "react";
import { useI18n } from "./I18nProvider";
import { useRoomForTools } from "./useRoomForTools";
import { pickTexts } from "@/lib/i18n";
import type { AppLocale } from "@/lib/i18n";
import { applyTheme, readStoredTheme, resolveAppTheme, storeTheme } from "@/lib/theme";
import type { AppTheme } from "@/lib/theme";

const texts = {
  de: {
    toolsLabel: "Sprache und Farbschema",
    languageToggleLabel: "Sprache wechseln",
    themeToggleLabel: "Farbschema wechseln",
    darkroom: "Studio Dark",
    warm: "Soft Warm",
  },
  en: {
    toolsLabel: "Language and color theme",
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
  const t = pickTexts(texts, locale);
  const [theme, setTheme] = useState<AppTheme>("darkroom");
  const tools = useRoomForTools();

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
    // A landmark of its own: outside one, a screen reader's list of landmarks never reaches the tools.
    <aside className="zarvo-floating-tools" aria-label={t.toolsLabel} ref={tools}>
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
    </aside>
  );
}
