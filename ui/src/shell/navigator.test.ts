import { describe, expect, it } from "vitest";
import { Navigator, type HistoryWindow } from "./navigator";
import { UnsavedGuard } from "./unsavedGuard";

// A browser history: entries of state and address, traversals that fire popstate later.
function browserAt(start: string) {
  const entries: { state: unknown; url: string }[] = [{ state: null, url: start }];
  let current = 0;
  const listeners = new Set<() => void>();
  const queued: (() => void)[] = [];
  const location = { pathname: "", search: "", hash: "" };
  const sync = () => {
    const url = new URL(entries[current].url, "http://x");
    Object.assign(location, { pathname: url.pathname, search: url.search, hash: url.hash });
  };
  sync();
  const win: HistoryWindow = {
    location,
    history: {
      get state() {
        return entries[current].state;
      },
      scrollRestoration: "auto",
      pushState(state, _unused, url) {
        entries.splice(current + 1, Infinity, { state, url: url ?? entries[current].url });
        current++;
        sync();
      },
      replaceState(state, _unused, url) {
        entries[current] = { state, url: url ?? entries[current].url };
        sync();
      },
      go(delta) {
        queued.push(() => {
          current = Math.max(0, Math.min(entries.length - 1, current + delta));
          sync();
          listeners.forEach((l) => l());
        });
      },
    },
    addEventListener: (_type, l) => void listeners.add(l),
    removeEventListener: (_type, l) => void listeners.delete(l),
  };
  // Runs queued traversals and the promise callbacks they start, until all is quiet.
  const settle = async () => {
    for (let i = 0; i < 20; i++) {
      await new Promise((r) => setTimeout(r, 0));
      queued.splice(0).forEach((run) => run());
    }
  };
  return { win, settle, back: () => win.history.go(-1), path: () => location.pathname };
}

function setup(start = "/") {
  const browser = browserAt(start);
  const guard = new UnsavedGuard();
  const nav = new Navigator(browser.win, guard);
  nav.start();
  return { ...browser, guard, nav };
}

describe("navigator", () => {
  it("gives each entry a key of its own and tells traversals apart", async () => {
    const { nav, back, settle, win } = setup();
    expect(win.history.scrollRestoration).toBe("manual");
    const home = nav.location.get().key;
    await nav.navigate("/tasks?q=a");
    expect(nav.location.get()).toMatchObject({ pathname: "/tasks", search: "?q=a", traversed: false });
    expect(nav.location.get().key).not.toBe(home);
    back();
    await settle();
    expect(nav.location.get()).toMatchObject({ pathname: "/", key: home, traversed: true });
  });

  it("asks before leaving unsaved changes; No keeps the page", async () => {
    const { nav, guard } = setup();
    await nav.navigate("/item/1");
    guard.markDirty();
    const leaving = nav.navigate("/tasks");
    guard.question.get()!.answer(false);
    expect(await leaving).toBe(false);
    expect(nav.location.get().pathname).toBe("/item/1");
    // A change of the query on the same page is no leaving.
    expect(await nav.navigate("/item/1?tab=history")).toBe(true);
  });

  it("holds Back while there are unsaved changes, and goes on after Yes", async () => {
    const { nav, guard, back, settle, path } = setup();
    await nav.navigate("/item/1");
    guard.markDirty();
    back();
    await settle();
    expect(path()).toBe("/item/1");
    expect(guard.question.get()).not.toBeNull();
    guard.question.get()!.answer(true);
    await settle();
    expect(path()).toBe("/");
    expect(nav.location.get().pathname).toBe("/");
  });

  it("closes an open overlay on Back and keeps the page", async () => {
    const { nav, back, settle } = setup();
    await nav.navigate("/tasks");
    let closed = 0;
    nav.overlays.open(() => closed++);
    back();
    await settle();
    expect(closed).toBe(1);
    expect(nav.location.get()).toMatchObject({ pathname: "/tasks", traversed: false });
    back();
    await settle();
    expect(nav.location.get().pathname).toBe("/");
  });
});
