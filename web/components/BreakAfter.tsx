import { Fragment } from "react";
import type { ReactNode } from "react";

/** Parts of `word` that end after each of `characters` (a run of them counts as one: "//"). */
function partsOf(word: string, characters: string): string[] {
  const parts: string[] = [];
  let start = 0;
  for (let i = 0; i < word.length - 1; i++) {
    if (characters.includes(word[i]) && !characters.includes(word[i + 1])) {
      parts.push(word.slice(start, i + 1));
      start = i + 1;
    }
  }
  parts.push(word.slice(start));
  return parts;
}

/**
 * `text` whose words may break after each of `characters`, but only when a word is wider than
 * its whole line: identifiers and addresses have no spaces, and a narrow column would otherwise
 * either overflow or, with `overflow-wrap`, cut them between two letters. Such a word is an
 * inline block, so where it has room on the next line it moves there whole instead of splitting;
 * `<wbr>` adds no character, so the text reads and copies as it is.
 */
export function BreakAfter({ text, characters }: { text: string; characters: string }): ReactNode {
  return text.split(/(\s+)/).map((word, index) => {
    const parts = partsOf(word, characters);
    if (parts.length === 1) return word;
    return (
      <span className="zarvo-break-word" key={index}>
        {parts.map((part, at) => (
          <Fragment key={at}>
            {at > 0 ? <wbr /> : null}
            {part}
          </Fragment>
        ))}
      </span>
    );
  });
}
