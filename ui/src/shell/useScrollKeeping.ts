// Keeps the window's scroll position per navigation entry: saved as "scrollY" when scrolling
// stops, restored when the entry is reached by Back or Forward, the top for a new entry.
import { useEffect } from "react";
import type { AppLocation } from "./navigator";
import { navEntryKey } from "./navState";
import { appNavState } from "./navigation";
import { restoreScroll, scrollSaver, type ScrollPort } from "./scrollRestore";

const windowPort: ScrollPort = {
  now: () => performance.now(),
  nextFrame: (run) => {
    const id = requestAnimationFrame(run);
    return () => cancelAnimationFrame(id);
  },
  maxScroll: () => Math.max(0, document.documentElement.scrollHeight - window.innerHeight),
  scrollTo: (y) => window.scrollTo(0, y),
  onUserScroll: (run) => {
    const options = { passive: true, once: true } as const;
    window.addEventListener("wheel", run, options);
    window.addEventListener("touchstart", run, options);
    return () => {
      window.removeEventListener("wheel", run);
      window.removeEventListener("touchstart", run);
    };
  },
};

export function useScrollKeeping(location: AppLocation): void {
  useEffect(() => {
    const state = appNavState();
    const entry = navEntryKey(location.key, location);
    const saved = state.get(entry, "scrollY");
    const stopRestoring =
      location.traversed && typeof saved === "number" ? restoreScroll(saved, windowPort) : (window.scrollTo(0, 0), () => {});
    const [onScroll, stopSaving] = scrollSaver(
      () => window.scrollY,
      (y) => state.set(entry, "scrollY", y),
      { setTimeout: (run, ms) => window.setTimeout(run, ms), clearTimeout: (h) => window.clearTimeout(h as number) },
    );
    window.addEventListener("scroll", onScroll, { passive: true });
    return () => {
      window.removeEventListener("scroll", onScroll);
      stopSaving();
      stopRestoring();
    };
  }, [location]);
}
