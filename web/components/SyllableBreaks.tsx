"use client";

import { createContext, useCallback, useContext } from "react";
import type { ReactNode } from "react";
import { useI18n } from "./I18nProvider";
import { applySyllableBreaks } from "@/lib/syllable-breaks";
import type { SyllableBreaks } from "@/lib/syllable-breaks";

const NO_BREAKS: SyllableBreaks = {};
const SyllableBreaksContext = createContext<SyllableBreaks>(NO_BREAKS);

/** Holds the German words' soft-hyphenated forms that the build computed. */
export function SyllableBreaksProvider({ breaks, children }: { breaks: SyllableBreaks; children: ReactNode }) {
  return <SyllableBreaksContext.Provider value={breaks}>{children}</SyllableBreaksContext.Provider>;
}

/** A function that gives a German text its soft hyphens; English texts stay as they are. */
export function useSyllableBreaks(): (text: string) => string {
  const { locale } = useI18n();
  const breaks = useContext(SyllableBreaksContext);
  return useCallback((text: string) => (locale === "de" ? applySyllableBreaks(text, breaks) : text), [locale, breaks]);
}
