// The app's navigation over the browser history: the current location, moves to other pages
// (held by the unsaved-changes guard), Back and Forward (overlays first, then the guard), and the
// redirects of the route table. Every history entry carries a key of its own and its position, so
// that a held Back can be undone and the navigation state can be kept per entry.
import { Observable } from "../foundation/observable";
import { OverlayHistory } from "./overlayHistory";
import type { UnsavedGuard } from "./unsavedGuard";

export interface AppLocation {
  pathname: string;
  search: string;
  hash: string;
  /** The history entry's key; null before the navigator marked the entry. */
  key: string | null;
  /** True when the entry was reached by Back or Forward (its scroll position is restored). */
  traversed: boolean;
}

interface EntryState {
  key: string;
  index: number;
  overlay?: true;
}

/** The parts of `window` the navigator uses. */
export interface HistoryWindow {
  location: { pathname: string; search: string; hash: string };
  history: {
    state: unknown;
    scrollRestoration: ScrollRestoration;
    pushState(state: unknown, unused: string, url?: string): void;
    replaceState(state: unknown, unused: string, url?: string): void;
    go(delta: number): void;
  };
  addEventListener(type: "popstate", listener: () => void): void;
  removeEventListener(type: "popstate", listener: () => void): void;
}

function entryState(value: unknown): EntryState | null {
  const s = value as Partial<EntryState> | null;
  return s && typeof s.key === "string" && typeof s.index === "number" ? (s as EntryState) : null;
}

const newKey = () => Math.random().toString(36).slice(2, 10);

/** Splits "/path?query#hash" into its parts. */
export function splitTarget(target: string): { pathname: string; search: string; hash: string } {
  const url = new URL(target, "http://app.invalid");
  return { pathname: url.pathname, search: url.search, hash: url.hash };
}

export class Navigator {
  readonly location: Observable<AppLocation>;
  readonly overlays: OverlayHistory;
  private index = 0;
  // Set while the navigator itself moves through the history to undo a held Back.
  private undoing = false;

  constructor(
    private readonly win: HistoryWindow,
    private readonly guard: UnsavedGuard,
  ) {
    this.location = new Observable<AppLocation>(this.read(false));
    this.overlays = new OverlayHistory({
      push: () => win.history.pushState({ ...entryState(win.history.state), overlay: true }, ""),
      back: (count) => win.history.go(-count),
    });
  }

  /** Takes over the history: marks the current entry and follows Back and Forward. */
  start(): () => void {
    this.win.history.scrollRestoration = "manual";
    const state = entryState(this.win.history.state);
    if (state) this.index = state.index;
    else this.win.history.replaceState({ key: newKey(), index: this.index }, "");
    this.location.set(this.read(false));
    const onPop = () => void this.popped();
    this.win.addEventListener("popstate", onPop);
    return () => this.win.removeEventListener("popstate", onPop);
  }

  /** Goes to `target` ("/path?query"); asks first when it leaves a path with unsaved changes. */
  async navigate(target: string, { replace = false } = {}): Promise<boolean> {
    const to = splitTarget(target);
    if (to.pathname !== this.win.location.pathname && !(await this.guard.confirmLeave())) return false;
    const url = `${to.pathname}${to.search}${to.hash}`;
    if (replace) {
      this.win.history.replaceState({ key: newKey(), index: this.index }, "", url);
    } else {
      this.index++;
      this.win.history.pushState({ key: newKey(), index: this.index }, "", url);
    }
    this.location.set(this.read(false));
    return true;
  }

  /** Replaces the current entry (a route's redirect); never asks. */
  redirect(target: string): void {
    const to = splitTarget(target);
    this.win.history.replaceState({ key: newKey(), index: this.index }, "", `${to.pathname}${to.search}${to.hash}`);
    this.location.set(this.read(false));
  }

  private async popped(): Promise<void> {
    if (this.undoing) {
      this.undoing = false;
      return;
    }
    if (this.overlays.popped()) return;
    const state = entryState(this.win.history.state);
    const target = state?.index ?? 0;
    const delta = target - this.index;
    const current = this.location.get();
    if (this.win.location.pathname !== current.pathname && this.guard.isDirty) {
      // Hold the move: go back to the page with the edits, then ask.
      this.undoing = true;
      this.win.history.go(-delta);
      if (!(await this.guard.confirmLeave())) return;
      this.win.history.go(delta);
      return;
    }
    this.index = target;
    if (!state) this.win.history.replaceState({ key: newKey(), index: this.index }, "");
    this.location.set(this.read(true));
  }

  private read(traversed: boolean): AppLocation {
    const { pathname, search, hash } = this.win.location;
    return { pathname, search, hash, key: entryState(this.win.history.state)?.key ?? null, traversed };
  }
}
