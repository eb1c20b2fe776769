import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { NavState, navEntryKey, type NavStateStorage } from "./navState";

function memoryStorage(initial: string | null = null) {
  const writes: string[] = [];
  const storage: NavStateStorage = {
    read: async () => initial,
    write: async (text) => void writes.push(text),
  };
  return { storage, writes, last: () => JSON.parse(writes.at(-1)!) };
}

describe("navigation state", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it("keys entries by history key, path and query, and not at all inside a dialog", () => {
    const at = (pathname: string, search = "", hash = "") => ({ pathname, search, hash });
    expect(navEntryKey("k1", at("/tasks", "?q=a"))).toBe("k1|/tasks?q=a");
    expect(navEntryKey(null, at("/"))).toBe("default|/");
    expect(navEntryKey("k1", at("/tasks", "", "#dialog-3"))).toBeNull();
  });

  it("coalesces the writes of 150 ms into one", async () => {
    const { storage, writes, last } = memoryStorage();
    const nav = new NavState(storage);
    nav.set("a|/", "filter", "x");
    nav.set("a|/", "filter", "xy");
    nav.set("b|/tasks", "scrollY", 40);
    vi.advanceTimersByTime(149);
    expect(writes).toHaveLength(0);
    vi.advanceTimersByTime(1);
    expect(writes).toHaveLength(1);
    expect(last()).toEqual({ order: ["a|/", "b|/tasks"], data: { "a|/": { filter: "xy" }, "b|/tasks": { scrollY: 40 } } });
    nav.set("b|/tasks", "scrollY", 40);
    vi.advanceTimersByTime(1000);
    expect(writes).toHaveLength(1);
  });

  it("drops the oldest entry's fields when the 51st is added", () => {
    const { storage, last } = memoryStorage();
    const nav = new NavState(storage);
    for (let i = 1; i <= 51; i++) nav.set(`k${i}|/item/${i}`, "filter", `f${i}`);
    expect(nav.get("k1|/item/1", "filter")).toBeUndefined();
    expect(nav.get("k2|/item/2", "filter")).toBe("f2");
    nav.flush();
    expect(last().order).toHaveLength(50);
    expect(last().order[0]).toBe("k2|/item/2");
  });

  it("reads the stored state, keeping what was set before it arrived", async () => {
    const stored = JSON.stringify({
      order: ["a|/", "b|/x"],
      data: { "a|/": { filter: "old", scrollY: 5 }, "b|/x": { scrollY: 9 } },
    });
    const { storage } = memoryStorage(stored);
    const nav = new NavState(storage);
    nav.set("a|/", "filter", "new");
    await nav.load();
    expect([nav.get("a|/", "filter"), nav.get("a|/", "scrollY"), nav.get("b|/x", "scrollY")]).toEqual(["new", 5, 9]);
  });

  it("starts empty from a damaged value and ignores a dialog's fields", async () => {
    for (const damaged of ["{", "[]", '{"order":[1],"data":{}}', '{"order":["gone"],"data":{}}']) {
      const nav = new NavState(memoryStorage(damaged).storage);
      await nav.load();
      expect(nav.get("gone", "x"), damaged).toBeUndefined();
    }
    const { storage, writes } = memoryStorage();
    const nav = new NavState(storage);
    nav.set(null, "filter", "x");
    vi.advanceTimersByTime(200);
    expect(writes).toHaveLength(0);
  });
});
