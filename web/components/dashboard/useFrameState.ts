import { useCallback, useEffect, useRef, useState } from "react";

/** Resolves once what was rendered before the call has been painted: after the next frame's paint. */
export function nextPaint(): Promise<void> {
  return new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(() => resolve())));
}

/**
 * State that renders at most once per frame: `setSoon` keeps only the latest value until the next
 * frame, for figures that change with every answer of a batch of hundreds; `setNow` renders at
 * once and drops a value still waiting.
 */
export function useFrameState<T>(initial: T) {
  const [value, setValue] = useState(initial);
  const waiting = useRef<{ value: T } | null>(null);
  const frame = useRef<number | null>(null);

  const setNow = useCallback((next: T) => {
    if (frame.current !== null) cancelAnimationFrame(frame.current);
    frame.current = null;
    waiting.current = null;
    setValue(next);
  }, []);

  const setSoon = useCallback((next: T) => {
    waiting.current = { value: next };
    if (frame.current !== null) return;
    frame.current = requestAnimationFrame(() => {
      frame.current = null;
      const latest = waiting.current;
      waiting.current = null;
      if (latest) setValue(latest.value);
    });
  }, []);

  useEffect(
    () => () => {
      if (frame.current !== null) cancelAnimationFrame(frame.current);
    },
    [],
  );

  return [value, setSoon, setNow] as const;
}
