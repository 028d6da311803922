// Long German words in headings and narrow columns would overflow, or be cut at any letter by
// `overflow-wrap`; neither Chromium without hyphenation dictionaries nor WebKitGTK without the
// system's patterns hyphenates them by itself. A soft hyphen (U+00AD) is invisible until the
// browser has to break there, so each such word carries one at every syllable boundary.

export const SOFT_HYPHEN = "\u00AD";

/** The hyphenated form of each long word, keyed by the word without soft hyphens. */
export type SyllableBreaks = Readonly<Record<string, string>>;

/** Words shorter than this fit every place that applies the breaks, even at the narrowest width. */
export const LONG_WORD_LETTERS = 12;

const WORD = /\p{L}+/gu;

/** `text` with every word that `breaks` knows replaced by its soft-hyphenated form. */
export function applySyllableBreaks(text: string, breaks: SyllableBreaks): string {
  return text.replace(WORD, (word) => (Object.hasOwn(breaks, word) ? breaks[word] : word));
}

/** The distinct words of at least `LONG_WORD_LETTERS` letters in `texts`. */
export function longWordsOf(texts: readonly string[]): string[] {
  const words = new Set<string>();
  for (const text of texts) {
    for (const [word] of text.matchAll(WORD)) if (word.length >= LONG_WORD_LETTERS) words.add(word);
  }
  return [...words];
}
