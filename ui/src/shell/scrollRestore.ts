// Scroll positions per navigation entry. The browser's own restoration is off; the position is
// saved 200 ms after scrolling stops, and restored when an entry is reached by Back or Forward as
// soon as the page is tall enough, trying every frame for at most 2 s (then as far as it goes).
// A wheel or a touch by the user ends the restoring.

export const kScrollSaveDelayMs = 200;
export const kScrollRestoreLimitMs = 2000;

/** The window as scroll restoration sees it. */
export interface ScrollPort {
  now(): number;
  nextFrame(run: () => void): () => void;
  /** The largest scroll position the page allows now. */
  maxScroll(): number;
  scrollTo(y: number): void;
  /** Calls `run` on the user's wheel or touch; returns the unsubscribe function. */
  onUserScroll(run: () => void): () => void;
}

/** Restores `target`; returns the function that cancels it. */
export function restoreScroll(target: number, port: ScrollPort): () => void {
  const deadline = port.now() + kScrollRestoreLimitMs;
  let cancelFrame: () => void = () => {};
  let stopListening: () => void = () => {};
  const finish = () => {
    cancelFrame();
    stopListening();
  };
  const attempt = () => {
    if (port.maxScroll() >= target) {
      port.scrollTo(target);
      return finish();
    }
    if (port.now() >= deadline) {
      port.scrollTo(port.maxScroll());
      return finish();
    }
    cancelFrame = port.nextFrame(attempt);
  };
  stopListening = port.onUserScroll(finish);
  attempt();
  return finish;
}

/** Calls `save(y)` once scrolling has stopped for 200 ms; returns [onScroll, cancel]. */
export function scrollSaver(
  read: () => number,
  save: (y: number) => void,
  timers: { setTimeout(run: () => void, ms: number): unknown; clearTimeout(handle: unknown): void },
): [() => void, () => void] {
  let pending: unknown = null;
  const cancel = () => {
    if (pending !== null) timers.clearTimeout(pending);
    pending = null;
  };
  const onScroll = () => {
    cancel();
    pending = timers.setTimeout(() => {
      pending = null;
      save(read());
    }, kScrollSaveDelayMs);
  };
  return [onScroll, cancel];
}
