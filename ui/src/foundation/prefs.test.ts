// @vitest-environment jsdom
import { afterEach, describe, expect, it } from "vitest";
import { ScriptedHost } from "../testing/scriptedHost";
import { kPrefsCacheKey, PrefsStore } from "./prefs";

afterEach(() => {
  localStorage.clear();
  delete window.korvalenIpc;
});

describe("preferences in a plain web page", () => {
  it("keeps a choice in the cache the next start and the boot paint read", async () => {
    const store = new PrefsStore();
    store.start();
    await store.set("ui.mode", "light");
    expect(JSON.parse(localStorage.getItem(kPrefsCacheKey)!)).toEqual({ "ui.mode": "light" });
    const restarted = new PrefsStore();
    expect(restarted.state.get().data).toEqual({ "ui.mode": "light" });
  });

  it("starts from defaults when the cache is malformed", () => {
    localStorage.setItem(kPrefsCacheKey, "{not json");
    expect(new PrefsStore().state.get().data).toEqual({});
  });
});

describe("preferences under the desktop host", () => {
  it("shows a change at once and keeps it over a late answer to the first read", async () => {
    const host = new ScriptedHost({
      "prefs.all": { data: { "ui.mode": "dark" }, ready: true, heldSections: [] },
      "prefs.set": null,
    }).install();
    const store = new PrefsStore();
    const stop = store.start();
    await store.set("date.order", "ymd"); // before the first read has been answered
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(store.state.get().data).toEqual({ "date.order": "ymd" });
    expect(host.argsOf("prefs.set")).toEqual([{ key: "date.order", value: "ymd" }]);
    expect(localStorage.getItem(kPrefsCacheKey)).toBeNull();
    host.emit("prefs.changed", { data: { "ui.mode": "dark", "date.order": "ymd" } });
    expect(store.state.get()).toEqual({ ready: true, data: { "ui.mode": "dark", "date.order": "ymd" } });
    stop();
  });

  it("takes the first read when nothing happened meanwhile", async () => {
    new ScriptedHost({ "prefs.all": { data: { "ui.mode": "light" }, ready: true, heldSections: [] } }).install();
    const store = new PrefsStore();
    const stop = store.start();
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(store.state.get()).toEqual({ ready: true, data: { "ui.mode": "light" } });
    stop();
  });
});
