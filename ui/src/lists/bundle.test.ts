import { describe, expect, it } from "vitest";
import i18next from "i18next";
import { bulkMessage, runBulk } from "./bulk";
import { chosenIds, groupRows, initialTicks, listedRows, offersOnlyItem, rowNote, type BundleRow } from "./bundle";

const row = (id: string, fields: Partial<BundleRow> = {}): BundleRow => ({
  id,
  type: "note",
  title: id,
  default_on: true,
  applicable: true,
  live: false,
  is_trashed: false,
  is_hidden: false,
  held: false,
  ...fields,
});

describe("the bundle dialog", () => {
  it("says why a row cannot be ticked, by type and mode", () => {
    const cases: Array<[string, Partial<BundleRow>, "hide" | "trash" | "unhide" | "restore", string | null]> = [
      ["open task", { type: "task", live: true }, "hide", "ui.hide.aliveTask"],
      ["coming event", { type: "event", live: true }, "trash", "ui.hide.aliveEvent"],
      ["current other", { type: "place", live: true }, "hide", "ui.hide.alive"],
      ["trashed", { applicable: false, is_trashed: true }, "hide", "ui.hide.inTrash"],
      ["restore of a live item", { applicable: false }, "restore", "ui.hide.notInTrash"],
      ["trash of another's item", { applicable: false }, "trash", "ui.hide.notOwner"],
      ["unhide of a visible item", { applicable: false }, "unhide", "ui.hide.notHidden"],
      ["hide of a hidden item", { applicable: false }, "hide", "ui.hide.alreadyHidden"],
      ["hidden, trash mode", { is_hidden: true }, "trash", "ui.hide.isHidden"],
      ["plain", {}, "trash", null],
    ];
    for (const [name, fields, mode, note] of cases) expect(rowNote(row("x", fields), mode), name).toBe(note);
  });

  it("lists the item alone with 'this item only', and hidden rows in trash mode only when asked", () => {
    const rows = [row("me", { is_hidden: true }), row("a"), row("h", { held: true }), row("i", { is_hidden: true })];
    const ids = (list: BundleRow[]) => list.map((r) => r.id);
    expect(ids(listedRows(rows, "trash", "me", true, true))).toEqual(["me"]);
    expect(ids(listedRows(rows, "trash", "me", false, false))).toEqual(["me", "a"]);
    expect(ids(listedRows(rows, "trash", "me", false, true))).toEqual(["me", "a", "h", "i"]);
    expect(ids(listedRows(rows, "restore", "me", true, false))).toHaveLength(4);
    expect(offersOnlyItem("hide", [row("me")])).toBe(false);
  });

  it("groups rows by section order, then type name, each group by title", () => {
    const groups = groupRows([
      row("n2", { title: "b" }),
      row("z", { type: "note_folder" }),
      row("t", { type: "task" }),
      row("n1", { title: "a" }),
      row("c", { type: "contact_folder" }),
    ]);
    expect(groups.map((g) => [g.type, g.rows.map((r) => r.id)])).toEqual([
      ["task", ["t"]],
      ["note", ["n1", "n2"]],
      ["contact_folder", ["c"]],
      ["note_folder", ["z"]],
    ]);
  });

  it("starts with the default rows ticked and sends only listed rows that can be ticked", () => {
    const rows = [row("a"), row("b", { default_on: false }), row("c", { live: true }), row("d")];
    const ticks = initialTicks(rows);
    expect([...ticks]).toEqual(["a", "d"]);
    ticks.add("c");
    expect(chosenIds(rows.slice(0, 3), ticks)).toEqual(["a"]);
  });
});

describe("bulk actions", () => {
  it("calls once per item in order, goes on after failures, and reports the first failure", async () => {
    await i18next.init({
      lng: "en",
      resources: {
        en: {
          translation: {
            ui: { bulk: { failed: "Failed: {{count}}. {{err}}" } },
            pg: { trash: { purgedN: "Deleted forever: {{count}}" } },
          },
        },
      },
    });
    const called: string[] = [];
    const result = await runBulk(["1", "2", "3", "4", "5"], async (id) => {
      called.push(id);
      if (id === "3") throw new Error("RIGHTS:not yours");
    });
    expect(called).toEqual(["1", "2", "3", "4", "5"]);
    expect(result.done).toEqual(["1", "2", "4", "5"]);
    expect(bulkMessage("purge", result, i18next.t)).toBe("Failed: 1. RIGHTS:not yours");
    expect(bulkMessage("purge", { done: ["1", "2"], failures: [] }, i18next.t)).toBe("Deleted forever: 2");
  });
});
