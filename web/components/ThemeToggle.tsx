"use client";

import { useEffect, useLayoutEffect, useRef, useState } from "react";
import { useI18n } from "./I18nProvider";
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

/** Where the fixed tools end, for the page container's top padding (globals.css). */
const TOOLS_BOTTOM_VARIABLE = "--zarvo-floating-tools-bottom";

// The toggles float above the page; the container leaves them the room they really take, which
// grows when they wrap on a very narrow screen or with a larger font.
function useToolsBottomVariable() {
  const tools = useRef<HTMLElement>(null);
  useLayoutEffect(() => {
    const element = tools.current;
    if (!element) return;
    const root = document.documentElement;
    const publish = () =>
      root.style.setProperty(TOOLS_BOTTOM_VARIABLE, `${Math.ceil(element.getBoundingClientRect().bottom)}px`);
    publish();
    const observer = new ResizeObserver(publish);
    observer.observe(element);
    return () => {
      observer.disconnect();
      root.style.removeProperty(TOOLS_BOTTOM_VARIABLE);
    };
  }, []);
  return tools;
}

export function ThemeToggle() {
  const { locale, setLocale } = useI18n();
  const t = pickTexts(texts, locale);
  const [theme, setTheme] = useState<AppTheme>("darkroom");
  const tools = useToolsBottomVariable();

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
