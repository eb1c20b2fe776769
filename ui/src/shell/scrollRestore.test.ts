import { afterEach, describe, expect, it, vi } from "vitest";
import { restoreScroll, scrollSaver, type ScrollPort } from "./scrollRestore";

// A page that grows by `growth` pixels a frame, with frames 16 ms apart.
function page({ height, growth }: { height: number; growth: number }) {
  let time = 0;
  let max = height;
  let frame: (() => void) | null = null;
  let user: (() => void) | null = null;
  const scrolled: number[] = [];
  const port: ScrollPort = {
    now: () => time,
    nextFrame: (run) => ((frame = run), () => (frame = null)),
    maxScroll: () => max,
    scrollTo: (y) => void scrolled.push(y),
    onUserScroll: (run) => ((user = run), () => (user = null)),
  };
  const frames = (n: number) => {
    for (let i = 0; i < n && frame; i++) {
      const run = frame;
      frame = null;
      time += 16;
      max += growth;
      run();
    }
  };
  return { port, frames, scrolled, userScrolls: () => user?.(), waiting: () => frame !== null };
}

describe("scroll restoration", () => {
  afterEach(() => vi.useRealTimers());

  it("scrolls once the page is tall enough, or as far as it goes after 2 s", () => {
    const cases = [
      { name: "tall at once", height: 900, growth: 0, frames: 0, expected: [600] },
      { name: "after loading", height: 100, growth: 100, frames: 10, expected: [600] },
      { name: "never tall enough", height: 100, growth: 1, frames: 200, expected: [225] },
    ];
    for (const c of cases) {
      const p = page(c);
      restoreScroll(600, p.port);
      p.frames(c.frames);
      expect(p.scrolled, c.name).toEqual(c.expected);
      expect(p.waiting(), c.name).toBe(false);
    }
  });

  it("stops when the user turns the wheel or touches", () => {
    const p = page({ height: 100, growth: 10 });
    restoreScroll(600, p.port);
    p.frames(3);
    p.userScrolls();
    p.frames(100);
    expect(p.scrolled).toEqual([]);
  });

  it("saves the position 200 ms after scrolling stops", () => {
    vi.useFakeTimers();
    let y = 0;
    const saved: number[] = [];
    const [onScroll] = scrollSaver(
      () => y,
      (v) => saved.push(v),
      {
        setTimeout: (run, ms) => setTimeout(run, ms),
        clearTimeout: (h) => clearTimeout(h as number),
      },
    );
    for (y = 10; y <= 50; y += 10) {
      onScroll();
      vi.advanceTimersByTime(100);
    }
    expect(saved).toEqual([]);
    vi.advanceTimersByTime(100);
    expect(saved).toEqual([60]);
  });
});
