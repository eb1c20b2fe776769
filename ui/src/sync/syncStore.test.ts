// @vitest-environment jsdom
import { afterEach, describe, expect, it } from "vitest";
import { ScriptedHost } from "../testing/scriptedHost";
import { SyncStore } from "./syncStore";

const state = (meta: object | null, progress: object | null) => ({
  "sync.state": { active: true, meta, generation: 0, staleTypes: [], progress },
  "outbox.state": { sending: 0, failed: [], failedTypes: [] },
  "prefs.all": { data: {}, ready: true, heldSections: [] },
  "items.session": null,
});

const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

afterEach(() => {
  delete window.korvalenIpc;
});

describe("the first load's progress", () => {
  it("shows while a device without a copy loads, and goes once the load ended", async () => {
    const host = new ScriptedHost(state(null, { phase: "bundle", done: 0, total: 0 })).install();
    const store = new SyncStore();
    const stop = store.start();
    await settle();
    expect(store.view.get().firstLoad).toEqual({ phase: "bundle", done: 0, total: 0 });
    host.emit("sync.progress", { progress: { phase: "bodies", done: 500, total: 2000 } });
    expect(store.view.get().firstLoad).toEqual({ phase: "bodies", done: 500, total: 2000 });
    host.emit("sync.progress", { progress: null });
    expect(store.view.get().firstLoad).toBeNull();
    // A later load updates a copy the user already works with: no bar.
    host.emit("sync.progress", { progress: { phase: "stamp", done: 0, total: 0 } });
    expect(store.view.get().firstLoad).toBeNull();
    stop();
  });

  it("never shows over a copy that is in place", async () => {
    const host = new ScriptedHost(state({ at: "2026-12-18T03:00:00.000Z" }, null)).install();
    const store = new SyncStore();
    const stop = store.start();
    await settle();
    host.emit("sync.progress", { progress: { phase: "bodies", done: 1, total: 2 } });
    expect(store.view.get().firstLoad).toBeNull();
    stop();
  });
});
