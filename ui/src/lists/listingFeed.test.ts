// @vitest-environment jsdom
import { afterEach, describe, expect, it } from "vitest";
import type { ItemRow, ListArgs } from "../bridge/engineApi";
import { syncStore } from "../sync/syncStore";
import { ScriptedHost } from "../testing/scriptedHost";
import { kAllItems } from "./listQuery";
import { ListingFeed } from "./listingFeed";

const row = (id: string, type = "task", title = id): ItemRow => ({
  id,
  type,
  title,
  version: 1,
  created_at: "2026-12-01T00:00:00.000Z",
});
const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

function engine(rows: () => ItemRow[]) {
  return new ScriptedHost({
    "items.list": () => ({ items: rows(), held: { task: 2 } }),
    "sync.unwatch": null,
    "sync.state": { active: true, meta: null, generation: 1, staleTypes: [] },
    "outbox.state": { sending: 0, failed: [], failedTypes: [] },
    "prefs.all": { data: {}, ready: true, heldSections: [] },
  }).install();
}

afterEach(() => {
  delete window.korvalenIpc;
  syncStore.view.set({
    staleTypes: [],
    heldSections: [],
    outbox: { sending: 0, failed: [], failedTypes: [] },
    summary: null,
    firstLoad: null,
  });
});

describe("a list's feed", () => {
  it("reads the listing, shows its rows and held counters, and watches what it shows", async () => {
    const host = engine(() => [row("a"), row("b", "task_folder")]);
    const feed = new ListingFeed({ ...kAllItems, types: ["task"] }, { now: () => new Date(2026, 11, 16) });
    const stop = feed.start();
    await settle();
    expect(feed.view.get()).toMatchObject({ loading: false, error: null, held: { task: 2 } });
    expect(feed.view.get().rows.map((r) => r.id)).toEqual(["a", "b"]);
    // The engine watches the rows it answers; a list inside another's page leaves that to it.
    const asked = host.argsOf("items.list")[0] as { args: ListArgs; watch?: boolean };
    expect(asked.args.p_types).toEqual(["task"]);
    expect(asked.watch).toBe(true);
    const inner = new ListingFeed({ ...kAllItems, state: "trash" }, { watch: false });
    const stopInner = inner.start();
    await settle();
    expect((host.argsOf("items.list")[1] as { watch?: boolean }).watch).toBeUndefined();
    stopInner();
    stop();
    expect(host.argsOf("sync.unwatch")).toEqual([{ tag: "list" }]);
  });

  it("reads again on the user's own changes, and on a new copy only while its types are not stale", async () => {
    // The copy's replacement also reports the outbox, unchanged: that alone reads nothing.
    let rows = [row("a")];
    const host = engine(() => rows);
    const stopSync = syncStore.start();
    const feed = new ListingFeed({ ...kAllItems, types: ["task"] });
    const stop = feed.start();
    await settle();

    rows = [row("a"), row("mine")];
    host.emit("outbox.changed", { sending: 1, failed: [], failedTypes: [] });
    await settle();
    expect(feed.view.get().rows.map((r) => r.id)).toEqual(["a", "mine"]);

    rows = [row("a"), row("mine"), row("theirs")];
    host.emit("sync.changes", { generation: 2, staleTypes: ["task"] });
    host.emit("outbox.changed", { sending: 1, failed: [], failedTypes: [] });
    host.emit("sync.snapshot", {});
    await settle();
    expect(
      feed.view.get().rows.map((r) => r.id),
      "stale: kept until refreshed",
    ).toEqual(["a", "mine"]);

    host.emit("sync.changes", { generation: 3, staleTypes: [] });
    host.emit("sync.snapshot", {});
    await settle();
    expect(feed.view.get().rows.map((r) => r.id)).toEqual(["a", "mine", "theirs"]);
    stop();
    stopSync();
  });

  it("folds the reads asked for while one runs into one more", async () => {
    const host = engine(() => [row("a")]);
    const feed = new ListingFeed(kAllItems);
    const stop = feed.start();
    for (let i = 1; i <= 5; i++) host.emit("outbox.changed", { sending: i, failed: [], failedTypes: [] });
    await settle();
    await settle();
    expect(host.argsOf("items.list")).toHaveLength(2);
    stop();
  });

  it("asks for its order and reads again when a preference of that order changes", async () => {
    const host = engine(() => [row("a", "note")]);
    const order = { field: "name", dir: "asc", fields: ["name", "created", "updated"] };
    host.answers["items.list"] = () => ({ items: [row("a", "note")], held: {}, orders: { note: order } });
    const feed = new ListingFeed({ ...kAllItems, types: ["note", "note_folder"], sort: "note" });
    const stop = feed.start();
    await settle();
    expect((host.argsOf("items.list")[0] as { sort: string }).sort).toBe("note");
    expect(feed.view.get().orders).toEqual({ note: order });

    const changes: Array<[Record<string, unknown>, number]> = [
      [{ "ui.mode": "dark" }, 1],
      [{ "ui.mode": "dark", "task.sortField": "name" }, 1],
      [{ "ui.mode": "dark", "task.sortField": "name", "note.sortDir": "desc" }, 2],
      [{ "ui.mode": "light", "task.sortField": "name", "note.sortDir": "desc" }, 2],
    ];
    for (const [data, reads] of changes) {
      host.emit("prefs.changed", { data });
      await settle();
      expect(host.argsOf("items.list"), JSON.stringify(data)).toHaveLength(reads);
    }
    stop();
  });

  it("keeps the rows it had when a read fails, with the error", async () => {
    let fail = false;
    const host = engine(() => []);
    host.answers["items.list"] = () => (fail ? new Error("NETWORK:offline") : { items: [row("a")], held: {} });
    const feed = new ListingFeed(kAllItems);
    const stop = feed.start();
    await settle();
    fail = true;
    await feed.reload();
    expect(feed.view.get()).toMatchObject({ error: new Error("NETWORK:offline"), rows: [{ id: "a" }] });
    stop();
  });
});
