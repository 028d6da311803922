export type AppTheme = "darkroom" | "warm";

export const APP_THEME_STORAGE_KEY = "zarvo.theme";

/** Stored theme text to theme; the older names "lightroom" and "atelier" are still understood. */
export function resolveAppTheme(stored: unknown): AppTheme {
  return stored === "warm" || stored === "atelier" ? "warm" : "darkroom";
}

export function applyTheme(theme: AppTheme): void {
  const root = document.documentElement;
  root.setAttribute("data-theme", theme);
  root.style.colorScheme = theme === "warm" ? "light" : "dark";
}

export function readStoredTheme(): string | null {
  try {
    return window.localStorage.getItem(APP_THEME_STORAGE_KEY);
  } catch {
    return null;
  }
}

export function storeTheme(theme: AppTheme): void {
  try {
    window.localStorage.setItem(APP_THEME_STORAGE_KEY, theme);
  } catch {
    // Without storage the theme lasts for this page load only.
  }
}

// Runs inline at the top of every document, before the page's scripts, so the stored theme and
// language are in place before the first paint. It must stay self-contained plain script.
export const EARLY_SCRIPT =
  "(function(){try{var d=document.documentElement,s=window.localStorage," +
  't=s.getItem("zarvo.theme"),r=t==="warm"||t==="atelier"?"warm":"darkroom";' +
  'd.setAttribute("data-theme",r);d.style.colorScheme=r==="warm"?"light":"dark";' +
  'var l=s.getItem("zarvo.locale");if(l==="de"||l==="en"){d.setAttribute("lang",l)}}catch(e){}})();';
