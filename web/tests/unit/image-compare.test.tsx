import { readFileSync } from "node:fs";
import { join } from "node:path";
import { act, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { I18nProvider, useI18n } from "@/components/I18nProvider";
import { ImageCompare, positionAfterKey, positionFromPointer } from "@/components/ImageCompare";
import type { ImageCompareProps } from "@/components/ImageCompare";

describe("positionFromPointer", () => {
  it.each([
    [100, 100, 400, 0],
    [300, 100, 400, 50],
    [329.2, 100, 400, 57.3],
    [500, 100, 400, 100],
    [900, 100, 400, 100],
    [-50, 100, 400, 0],
    [100, 100, 0, 0],
  ])("x %d over left %d width %d gives %d", (x, left, width, expected) => {
    expect(positionFromPointer(x, left, width)).toBeCloseTo(expected, 10);
  });
});

describe("positionAfterKey", () => {
  it.each([
    [58, "ArrowRight", 60],
    [58, "ArrowLeft", 56],
    [99, "ArrowRight", 100],
    [1, "ArrowLeft", 0],
    [57.3, "ArrowRight", 59.3],
    [40, "Home", 0],
    [40, "End", 100],
    [40, "ArrowUp", null],
    [40, "PageUp", null],
    [40, "a", null],
  ])("%d + %s gives %j", (position, key, expected) => {
    const result = positionAfterKey(position, key);
    if (expected === null) expect(result).toBeNull();
    else expect(result).toBeCloseTo(expected, 10);
  });
});

const captured = new Set<number>();

beforeEach(() => {
  captured.clear();
  // jsdom has no pointer capture; these stand-ins record it.
  Object.assign(HTMLElement.prototype, {
    setPointerCapture(id: number) {
      captured.add(id);
    },
    releasePointerCapture(id: number) {
      captured.delete(id);
    },
    hasPointerCapture(id: number) {
      return captured.has(id);
    },
  });
  vi.spyOn(HTMLElement.prototype, "getBoundingClientRect").mockReturnValue({
    left: 100,
    width: 400,
    top: 0,
    height: 300,
    right: 500,
    bottom: 300,
    x: 100,
    y: 0,
    toJSON: () => ({}),
  });
});

const baseProps: ImageCompareProps = {
  beforeSrc: "/before.jpg",
  afterSrc: "/after.jpg",
  beforeAlt: "before picture",
  afterAlt: "after picture",
};

function LocaleSwitch() {
  const { setLocale } = useI18n();
  return (
    <button type="button" onClick={() => setLocale("en")}>
      to English
    </button>
  );
}

function renderCompare(props: Partial<ImageCompareProps> = {}) {
  const result = render(
    <I18nProvider>
      <LocaleSwitch />
      <ImageCompare {...baseProps} {...props} />
    </I18nProvider>,
  );
  const frame = result.container.querySelector(".zarvo-compare-frame") as HTMLElement;
  return { ...result, frame };
}

const handle = () => screen.getByRole("slider", { name: /Vergleichslinie|comparison divider/ });
const value = () => handle().getAttribute("aria-valuenow");
const overlayClip = (frame: HTMLElement) =>
  (frame.querySelector(".zarvo-compare-overlay") as HTMLElement).style.clipPath;

const mouse = (pointerId: number, clientX: number, button = 0) => ({
  pointerId,
  pointerType: "mouse",
  clientX,
  button,
});
const touch = (pointerId: number, clientX: number) => ({ pointerId, pointerType: "touch", clientX, button: 0 });

describe("ImageCompare", () => {
  it("starts at 58 with German labels, slider semantics and the range control", () => {
    const { frame } = renderCompare();
    expect(value()).toBe("58");
    expect(handle().getAttribute("aria-valuemin")).toBe("0");
    expect(handle().getAttribute("aria-valuemax")).toBe("100");
    expect(handle().getAttribute("aria-orientation")).toBe("horizontal");
    expect(overlayClip(frame)).toBe("inset(0 42% 0 0)");
    expect(screen.getByText("58% Nachher")).toBeTruthy();
    expect(screen.getByText("Vorher")).toBeTruthy();
    expect(screen.getByText("Nachher")).toBeTruthy();
    expect(screen.getByRole("slider", { name: "Vergleich verschieben" })).toBeTruthy();
    expect(frame.style.aspectRatio).toBe("");
  });

  it("moves by the keyboard and suppresses the keys' default action", () => {
    renderCompare({ defaultReveal: 99 });
    const right = new KeyboardEvent("keydown", { key: "ArrowRight", bubbles: true, cancelable: true });
    act(() => {
      handle().dispatchEvent(right);
    });
    expect(right.defaultPrevented).toBe(true);
    expect(value()).toBe("100");
    fireEvent.keyDown(handle(), { key: "Home" });
    expect(value()).toBe("0");
    fireEvent.keyDown(handle(), { key: "ArrowLeft" });
    expect(value()).toBe("0");
    fireEvent.keyDown(handle(), { key: "End" });
    expect(value()).toBe("100");
    const other = new KeyboardEvent("keydown", { key: "ArrowUp", bubbles: true, cancelable: true });
    act(() => {
      handle().dispatchEvent(other);
    });
    expect(other.defaultPrevented).toBe(false);
    expect(value()).toBe("100");
  });

  it("drags with the primary mouse button, captured, clamped past the edges", () => {
    const { frame } = renderCompare();
    fireEvent.pointerDown(frame, mouse(1, 200));
    expect(value()).toBe("25");
    expect(captured.has(1)).toBe(true);
    expect(frame.className).toContain("is-dragging");
    fireEvent.pointerMove(frame, mouse(1, 800));
    expect(value()).toBe("100");
    fireEvent.pointerMove(frame, mouse(1, -40));
    expect(value()).toBe("0");
    fireEvent.pointerUp(frame, mouse(1, 329.2));
    expect(value()).toBe("57");
    expect(screen.getByText("57% Nachher")).toBeTruthy();
    expect(overlayClip(frame)).toMatch(/^inset\(0 42\.7\d*% 0 0\)$/);
    expect(captured.size).toBe(0);
    expect(frame.className).not.toContain("is-dragging");
    fireEvent.pointerMove(frame, mouse(1, 450));
    expect(value()).toBe("57");
  });

  it("ignores the right and middle mouse buttons but takes touch and pen", () => {
    const { frame } = renderCompare();
    fireEvent.pointerDown(frame, mouse(1, 200, 2));
    fireEvent.pointerDown(frame, mouse(1, 200, 1));
    expect(value()).toBe("58");
    expect(captured.size).toBe(0);
    fireEvent.pointerDown(frame, touch(5, 140));
    expect(value()).toBe("10");
    fireEvent.pointerUp(frame, touch(5, 140));
    fireEvent.pointerDown(frame, { pointerId: 6, pointerType: "pen", clientX: 460, button: 0 });
    expect(value()).toBe("90");
  });

  it("hands the drag to a second finger and ignores the first from then on", () => {
    const { frame } = renderCompare();
    fireEvent.pointerDown(frame, touch(1, 200));
    fireEvent.pointerDown(frame, touch(2, 300));
    expect(value()).toBe("50");
    fireEvent.pointerMove(frame, touch(1, 120));
    expect(value()).toBe("50");
    fireEvent.pointerUp(frame, touch(1, 120));
    expect(frame.className).toContain("is-dragging");
    fireEvent.pointerMove(frame, touch(2, 400));
    expect(value()).toBe("75");
  });

  it("a cancelled pointer ends the drag where it was", () => {
    const { frame } = renderCompare();
    fireEvent.pointerDown(frame, touch(3, 300));
    fireEvent.pointerCancel(frame, touch(3, 480));
    expect(value()).toBe("50");
    expect(captured.size).toBe(0);
    expect(frame.className).not.toContain("is-dragging");
    fireEvent.pointerMove(frame, touch(3, 480));
    expect(value()).toBe("50");
  });

  it("follows the range input and keeps its position across a language switch", () => {
    renderCompare();
    fireEvent.change(screen.getByRole("slider", { name: "Vergleich verschieben" }), {
      target: { value: "33" },
    });
    expect(value()).toBe("33");
    act(() => screen.getByRole("button", { name: "to English" }).click());
    expect(value()).toBe("33");
    expect(screen.getByText("33% after")).toBeTruthy();
    expect(screen.getByText("Before")).toBeTruthy();
    expect(screen.getByRole("slider", { name: "Move comparison divider" })).toBeTruthy();
    expect(screen.getByRole("slider", { name: "Adjust comparison" })).toBeTruthy();
  });

  it("honours its optional properties", () => {
    const { frame, container } = renderCompare({
      showRange: false,
      aspectRatio: "4 / 5",
      beforeLabel: "Proxy",
      afterLabel: "Export",
      stageClassName: "zarvo-output-compare",
      frameClassName: "zarvo-output-compare-frame",
      defaultReveal: 30,
    });
    expect(screen.queryByRole("slider", { name: "Vergleich verschieben" })).toBeNull();
    expect(container.querySelector("input[type=range]")).toBeNull();
    expect(frame.style.aspectRatio).toBe("4 / 5");
    expect(frame.className).toContain("zarvo-output-compare-frame");
    expect(container.querySelector(".zarvo-compare-stage")!.className).toContain("zarvo-output-compare");
    expect(screen.getByText("Proxy")).toBeTruthy();
    expect(screen.getByText("Export")).toBeTruthy();
    expect(value()).toBe("30");
  });

  it("loads the sources as given, or sized for the measured frame, asynchronously decoded", () => {
    const pictures = (container: HTMLElement) => [...container.querySelectorAll("img")];
    const plain = renderCompare();
    expect(pictures(plain.container).map((img) => img.getAttribute("src"))).toEqual(["/before.jpg", "/after.jpg"]);
    expect(pictures(plain.container).every((img) => img.getAttribute("loading") === null)).toBe(true);
    plain.unmount();

    // The browser reports a frame to its observers once it has laid it out; until then nothing loads.
    const laidOut: (() => void)[] = [];
    vi.stubGlobal(
      "ResizeObserver",
      class {
        constructor(private readonly report: () => void) {}
        observe() {
          laidOut.push(this.report);
        }
        disconnect() {}
      },
    );
    // The frame is 400 x 300 CSS pixels; on a screen of two device pixels each its longer side is 800.
    vi.spyOn(window, "devicePixelRatio", "get").mockReturnValue(2);
    const sizedSrc = vi.fn((src: string, side: number) => `${src}?side=${side}`);
    const sized = renderCompare({ sizedSrc, loading: "lazy" });
    expect(pictures(sized.container).map((img) => img.getAttribute("src"))).toEqual([null, null]);
    expect(laidOut).toHaveLength(1);
    act(() => laidOut[0]());
    expect(pictures(sized.container).map((img) => img.getAttribute("src"))).toEqual([
      "/before.jpg?side=800",
      "/after.jpg?side=800",
    ]);
    for (const img of pictures(sized.container)) {
      expect(img.getAttribute("loading")).toBe("lazy");
      expect(img.getAttribute("decoding")).toBe("async");
    }
    vi.unstubAllGlobals();
  });

  it("takes defaultReveal only when first shown", () => {
    const { rerender } = renderCompare({ defaultReveal: 20 });
    rerender(
      <I18nProvider>
        <LocaleSwitch />
        <ImageCompare {...baseProps} defaultReveal={80} />
      </I18nProvider>,
    );
    expect(value()).toBe("20");
  });
});

describe("ImageCompare labels", () => {
  // The page's own stylesheet places the labels; the overlay's clip shows where the after picture is.
  let sheet: HTMLStyleElement;
  beforeEach(() => {
    sheet = document.createElement("style");
    sheet.textContent = readFileSync(join(process.cwd(), "app/globals.css"), "utf8");
    document.head.append(sheet);
  });
  afterEach(() => sheet.remove());

  /** The part of the frame, in percent from its left edge, where the after picture shows. */
  function afterSpan(frame: HTMLElement): [number, number] {
    const match = /^inset\(0(?:px)? ([\d.]+)% 0(?:px)? 0(?:px)?\)$/.exec(overlayClip(frame));
    if (!match) throw new Error(`unexpected clip ${overlayClip(frame)}`);
    return [0, 100 - Number(match[1])];
  }

  /** The frame edge, in percent, a label is anchored to. */
  function anchor(label: HTMLElement): number {
    const style = getComputedStyle(label);
    const left = style.left !== "" && style.left !== "auto";
    const right = style.right !== "" && style.right !== "auto";
    if (left === right) throw new Error(`label "${label.textContent}" is anchored to ${left ? "both" : "no"} edges`);
    return left ? 0 : 100;
  }

  it.each([30, 80])("at %d each label stands over its own picture", (position) => {
    const { frame } = renderCompare({ defaultReveal: position });
    const [from, to] = afterSpan(frame);
    expect(to).toBeCloseTo(position, 10);
    const after = anchor(screen.getByText("Nachher"));
    const before = anchor(screen.getByText("Vorher"));
    expect(after >= from && after <= to).toBe(true);
    expect(before >= to && before <= 100).toBe(true);
  });
});
