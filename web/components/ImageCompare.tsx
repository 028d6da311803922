"use client";

import { useEffect, useRef, useState } from "react";
import type { CSSProperties, KeyboardEvent, PointerEvent, RefObject } from "react";
import { useI18n } from "./I18nProvider";
import { pickTexts } from "@/lib/i18n";

const texts = {
  de: {
    before: "Vorher",
    after: "Nachher",
    rangeLabel: "Vergleich verschieben",
    percentage: (n: number) => `${n}% Nachher`,
    handleLabel: "Vergleichslinie verschieben",
  },
  en: {
    before: "Before",
    after: "After",
    rangeLabel: "Adjust comparison",
    percentage: (n: number) => `${n}% after`,
    handleLabel: "Move comparison divider",
  },
};

const KEY_STEP = 2;

export function clampPosition(value: number): number {
  return Math.min(100, Math.max(0, value));
}

/** The divider position for a pointer at `clientX` over a frame spanning `left`..`left + width`. */
export function positionFromPointer(clientX: number, left: number, width: number): number {
  if (width <= 0) return 0;
  return clampPosition(((clientX - left) / width) * 100);
}

/** The position after a key press on the handle, or null for a key the handle ignores. */
export function positionAfterKey(position: number, key: string): number | null {
  switch (key) {
    case "ArrowLeft":
      return clampPosition(position - KEY_STEP);
    case "ArrowRight":
      return clampPosition(position + KEY_STEP);
    case "Home":
      return 0;
    case "End":
      return 100;
    default:
      return null;
  }
}

/**
 * The frame's longer side in device pixels once it is laid out (null before), while `active`. It
 * only grows: a frame that shrinks keeps the picture it has rather than loading another.
 *
 * The size comes from the resize observer, which reports a frame after the browser has laid it out
 * anyway, and not before its first showing for a frame inside content the browser skips. Measuring
 * in the commit instead would lay out every frame of a long list in that one task, however far out
 * of view, and hold up the page until all are done.
 */
function useShownSide(frameRef: RefObject<HTMLDivElement | null>, active: boolean): number | null {
  const [side, setSide] = useState<number | null>(null);
  useEffect(() => {
    const frame = frameRef.current;
    if (!active || !frame) return;
    const observer = new ResizeObserver(() => {
      const rect = frame.getBoundingClientRect();
      const measured = Math.ceil(Math.max(rect.width, rect.height) * (window.devicePixelRatio || 1));
      setSide((known) => (known === null || measured > known ? measured : known));
    });
    observer.observe(frame);
    return () => observer.disconnect();
  }, [frameRef, active]);
  return side;
}

export type ImageCompareProps = {
  beforeSrc: string;
  afterSrc: string;
  beforeAlt: string;
  afterAlt: string;
  beforeLabel?: string;
  afterLabel?: string;
  defaultReveal?: number;
  showRange?: boolean;
  rangeLabel?: string;
  stageClassName?: string;
  frameClassName?: string;
  aspectRatio?: string;
  /**
   * The address to load for a source once the frame is measured: `shownSide` is the frame's longer
   * side in device pixels, which a picture covering the frame needs as its shorter side at most.
   * Without it the sources are loaded as given.
   */
  sizedSrc?: (src: string, shownSide: number) => string;
  loading?: "lazy" | "eager";
};

function classes(...names: (string | false | undefined)[]): string {
  return names.filter(Boolean).join(" ");
}

export function ImageCompare({
  beforeSrc,
  afterSrc,
  beforeAlt,
  afterAlt,
  beforeLabel,
  afterLabel,
  defaultReveal = 58,
  showRange = true,
  rangeLabel,
  stageClassName,
  frameClassName,
  aspectRatio,
  sizedSrc,
  loading,
}: ImageCompareProps) {
  const { locale } = useI18n();
  const t = pickTexts(texts, locale);
  // Only the first value counts: later changes of defaultReveal leave the divider where it is.
  const [position, setPosition] = useState(() => clampPosition(defaultReveal));
  const [dragging, setDragging] = useState(false);
  const activePointer = useRef<number | null>(null);
  const frameRef = useRef<HTMLDivElement>(null);
  const shown = Math.round(position);
  const shownSide = useShownSide(frameRef, sizedSrc !== undefined);
  const picture = (src: string, alt: string) => (
    <img
      className="zarvo-compare-image"
      src={sizedSrc ? (shownSide === null ? undefined : sizedSrc(src, shownSide)) : src}
      alt={alt}
      draggable={false}
      loading={loading}
      decoding="async"
    />
  );

  const setFromPointer = (clientX: number) => {
    const frame = frameRef.current;
    if (!frame) return;
    const rect = frame.getBoundingClientRect();
    setPosition(positionFromPointer(clientX, rect.left, rect.width));
  };

  const endDrag = (pointerId: number) => {
    const frame = frameRef.current;
    if (frame?.hasPointerCapture?.(pointerId)) frame.releasePointerCapture(pointerId);
    activePointer.current = null;
    setDragging(false);
  };

  const onPointerDown = (event: PointerEvent<HTMLDivElement>) => {
    if (event.pointerType === "mouse" && event.button !== 0) return;
    // A new contact takes over any drag under way.
    activePointer.current = event.pointerId;
    try {
      event.currentTarget.setPointerCapture?.(event.pointerId);
    } catch {
      // The pointer is already gone; the drag still follows it while it is over the frame.
    }
    setDragging(true);
    setFromPointer(event.clientX);
  };

  const onPointerMove = (event: PointerEvent<HTMLDivElement>) => {
    if (event.pointerId !== activePointer.current) return;
    setFromPointer(event.clientX);
  };

  const onPointerUp = (event: PointerEvent<HTMLDivElement>) => {
    if (event.pointerId !== activePointer.current) return;
    setFromPointer(event.clientX);
    endDrag(event.pointerId);
  };

  const onKeyDown = (event: KeyboardEvent<HTMLButtonElement>) => {
    const next = positionAfterKey(position, event.key);
    if (next === null) return;
    event.preventDefault();
    setPosition(next);
  };

  const frameStyle: CSSProperties | undefined = aspectRatio ? { aspectRatio } : undefined;

  return (
    <div className={classes("zarvo-compare-stage", stageClassName)}>
      <div
        ref={frameRef}
        className={classes("zarvo-compare-frame", dragging && "is-dragging", frameClassName)}
        style={frameStyle}
        onPointerDown={onPointerDown}
        onPointerMove={onPointerMove}
        onPointerUp={onPointerUp}
        onPointerCancel={(event) => endDrag(event.pointerId)}
      >
        {picture(beforeSrc, beforeAlt)}
        <div className="zarvo-compare-overlay" style={{ clipPath: `inset(0 ${100 - position}% 0 0)` }}>
          {picture(afterSrc, afterAlt)}
        </div>
        <div className="zarvo-compare-divider" style={{ left: `${position}%` }}>
          <button
            type="button"
            className="zarvo-compare-handle"
            role="slider"
            aria-orientation="horizontal"
            aria-valuemin={0}
            aria-valuemax={100}
            aria-valuenow={shown}
            aria-label={t.handleLabel}
            onKeyDown={onKeyDown}
          >
            <span className="zarvo-compare-chevron is-left" aria-hidden="true" />
            <span className="zarvo-compare-chevron is-right" aria-hidden="true" />
          </button>
        </div>
        <span className="zarvo-compare-label is-after">{afterLabel ?? t.after}</span>
        <span className="zarvo-compare-label is-before">{beforeLabel ?? t.before}</span>
      </div>
      {showRange ? (
        <div className="zarvo-compare-range">
          <span className="zarvo-compare-range-caption">{rangeLabel ?? t.rangeLabel}</span>
          <input
            type="range"
            min={0}
            max={100}
            step="any"
            value={position}
            aria-label={rangeLabel ?? t.rangeLabel}
            onChange={(event) => setPosition(clampPosition(Number(event.target.value)))}
          />
          <span className="zarvo-compare-range-value">{t.percentage(shown)}</span>
        </div>
      ) : null}
    </div>
  );
}
