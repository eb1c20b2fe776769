// Back closes overlays before it leaves a page. Each open menu, popover or dialog that asks for it
// pushes a history entry of its own; a Back press then closes the topmost one and the page stays.
// An overlay closed by other means takes its entry away again with a history Back, whose
// navigation events are ignored for 500 ms; an entry that is not the current one is taken away
// once it becomes current.

export const kIgnoreBackMs = 500;

/** The browser history as far as overlays use it. */
export interface OverlayHistoryPort {
  /** Adds an entry for an overlay at the same address. */
  push(): void;
  /** Moves back `count` entries. */
  back(count: number): void;
}

export interface OverlayHandle {
  /** Tells the history that the overlay was closed by other means (a click, Escape, a button). */
  closed(): void;
}

interface Entry {
  onBack: () => void;
  closed: boolean;
}

export class OverlayHistory {
  private readonly stack: Entry[] = [];
  private ignoreUntil = -Infinity;

  constructor(
    private readonly history: OverlayHistoryPort,
    private readonly now: () => number = () => performance.now(),
  ) {}

  /**
   * Opens an overlay's entry. `onBack` closes it when Back is pressed: a menu gets the Escape key,
   * a dialog its close.
   */
  open(onBack: () => void): OverlayHandle {
    const entry: Entry = { onBack, closed: false };
    this.stack.push(entry);
    this.history.push();
    return {
      closed: () => {
        if (entry.closed || !this.stack.includes(entry)) return;
        entry.closed = true;
        this.takeClosedEntries();
      },
    };
  }

  /** Whether any overlay entry is open. */
  get depth(): number {
    return this.stack.length;
  }

  /**
   * Handles a Back (a popstate). Returns true when it belonged to the overlays, so the page must
   * stay; false when it leaves the page.
   */
  popped(): boolean {
    if (this.now() < this.ignoreUntil) return true;
    const top = this.stack.pop();
    if (!top) return false;
    if (!top.closed) top.onBack();
    this.takeClosedEntries();
    return true;
  }

  // Removes the entries of overlays already closed that are now on top of the history.
  private takeClosedEntries(): void {
    let count = 0;
    while (this.stack.length && this.stack[this.stack.length - 1].closed) {
      this.stack.pop();
      count++;
    }
    if (count === 0) return;
    this.ignoreUntil = this.now() + kIgnoreBackMs;
    this.history.back(count);
  }
}
