import { act, render } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import { useFrameState } from "@/components/dashboard/useFrameState";

describe("useFrameState", () => {
  it("renders a burst of values once, at the next frame, with the last; setNow renders at once and drops what waits", () => {
    const frames: FrameRequestCallback[] = [];
    vi.spyOn(window, "requestAnimationFrame").mockImplementation((callback) => frames.push(callback));
    vi.spyOn(window, "cancelAnimationFrame").mockImplementation((id) => {
      frames[id - 1] = () => {};
    });
    const shown: number[] = [];
    let setters!: { soon: (value: number) => void; now: (value: number) => void };
    function Counter() {
      const [value, soon, now] = useFrameState(0);
      setters = { soon, now };
      shown.push(value);
      return null;
    }
    render(<Counter />);
    act(() => {
      for (let i = 1; i <= 200; i++) setters.soon(i);
    });
    expect(shown).toEqual([0]);
    expect(frames).toHaveLength(1);
    act(() => frames[0](0));
    expect(shown).toEqual([0, 200]);

    act(() => {
      setters.soon(201);
      setters.now(7);
    });
    act(() => frames[1](0));
    expect(shown).toEqual([0, 200, 7]);
  });
});
