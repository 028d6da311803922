// The hyphenation library ships no types; this is the one function the page's build uses.
declare module "hyphen/de" {
  export function hyphenateSync(text: string, options?: { hyphenChar?: string; minWordLength?: number }): string;
}
