import { Fragment } from "react";
import type { ReactNode } from "react";

/**
 * `text` with a line-break opportunity after each of `characters` (a run of them counts as one,
 * so "//" stays whole). Identifiers and addresses have no spaces, and a narrow column would
 * otherwise either overflow or, with `overflow-wrap`, cut them between two letters; `<wbr>` adds
 * no character, so the text reads and copies as it is.
 */
export function BreakAfter({ text, characters }: { text: string; characters: string }): ReactNode {
  const parts: string[] = [];
  let start = 0;
  for (let i = 0; i < text.length - 1; i++) {
    if (characters.includes(text[i]) && !characters.includes(text[i + 1])) {
      parts.push(text.slice(start, i + 1));
      start = i + 1;
    }
  }
  parts.push(text.slice(start));
  return parts.map((part, index) => (
    <Fragment key={index}>
      {index > 0 ? <wbr /> : null}
      {part}
    </Fragment>
  ));
}
