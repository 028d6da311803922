"use client";

import { useLayoutEffect, useRef } from "react";

/** Where the tools end in the document, for the page container's top padding (globals.css). */
const TOOLS_BOTTOM_VARIABLE = "--zarvo-floating-tools-bottom";

/** On the root while the tools would cover text of the page at the container's usual top. */
const COVERED_ATTRIBUTE = "data-zarvo-tools-over-content";

/** The container's usual top padding on screens wider than a phone (globals.css). */
const USUAL_TOP_PX = 48;

const CONTROLS = "a, button, input, select, textarea";

// Whether a text line or a control of `main` would lie under `tools` (in the document's
// coordinates) if the container had its usual top padding. The padding moves all of `main` down
// alike and changes no line, so that layout is the one shown, moved up by the difference: nothing
// is laid out twice. The tools scroll with the page, so the boxes are compared as they lie in the
// document, whatever part of it is in view.
function wouldCoverContent(tools: DOMRect, main: HTMLElement): boolean {
  const raised = parseFloat(getComputedStyle(main).paddingTop) - USUAL_TOP_PX - window.scrollY;
  const under = (box: DOMRect) =>
    box.width > 0 &&
    box.left < tools.right &&
    tools.left < box.right &&
    box.top - raised < tools.bottom &&
    tools.top < box.bottom - raised;
  // A long dashboard changes many times a second while a batch runs: a block that starts below the
  // tools is passed over whole, so each look visits only the top of the page.
  const below = (box: DOMRect) => box.top - raised >= tools.bottom;
  const walker = document.createTreeWalker(main, NodeFilter.SHOW_ELEMENT | NodeFilter.SHOW_TEXT, {
    acceptNode: (node) =>
      node instanceof Element && below(node.getBoundingClientRect())
        ? NodeFilter.FILTER_REJECT
        : NodeFilter.FILTER_ACCEPT,
  });
  // A text's own line boxes, not its block's: a short line leaves the rest of its block free.
  const range = document.createRange();
  for (let node = walker.nextNode(); node; node = walker.nextNode()) {
    if (node instanceof Element) {
      if (node.matches(CONTROLS) && under(node.getBoundingClientRect())) return true;
      continue;
    }
    if (!node.nodeValue?.trim()) continue;
    range.selectNodeContents(node);
    for (const box of range.getClientRects()) if (under(box)) return true;
  }
  return false;
}

// The toggles lie over the page's top corner. The container leaves them the room they really take (they
// grow when they wrap on a narrow screen or with a larger text size) wherever they would cover
// its content; elsewhere it keeps its usual top. Both follow the tools' size, the window's and
// the page's content, which changes with the route, the language and the dashboard's state.
export function useRoomForTools() {
  const tools = useRef<HTMLElement>(null);
  useLayoutEffect(() => {
    const element = tools.current;
    if (!element) return;
    const root = document.documentElement;
    let frame = 0;
    const place = () => {
      cancelAnimationFrame(frame);
      frame = 0;
      const seen = element.getBoundingClientRect();
      const box = new DOMRect(seen.x, seen.y + window.scrollY, seen.width, seen.height);
      root.style.setProperty(TOOLS_BOTTOM_VARIABLE, `${Math.ceil(box.bottom)}px`);
      const main = document.querySelector("main");
      root.toggleAttribute(COVERED_ATTRIBUTE, main !== null && wouldCoverContent(box, main));
    };
    // Content changes come many at a time; one look per frame serves them all.
    const placeSoon = () => {
      if (frame === 0) frame = requestAnimationFrame(place);
    };
    place();
    // The tools' own size only: the room changes the page's, which would call for another look in
    // the same frame and end the observer's loop with an error.
    const sizes = new ResizeObserver(place);
    sizes.observe(element);
    window.addEventListener("resize", place);
    const content = new MutationObserver(placeSoon);
    content.observe(document.body, { childList: true, characterData: true, subtree: true });
    return () => {
      sizes.disconnect();
      window.removeEventListener("resize", place);
      content.disconnect();
      cancelAnimationFrame(frame);
      root.style.removeProperty(TOOLS_BOTTOM_VARIABLE);
      root.removeAttribute(COVERED_ATTRIBUTE);
    };
  }, []);
  return tools;
}
