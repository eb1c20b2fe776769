import { describe, expect, it } from "vitest";
import type { ItemRow } from "../bridge/engineApi";
import { stateGroups, stateView, trashDaysLeft } from "./stateRows";

const now = new Date("2026-12-16T12:00:00.000Z");
const row = (id: string, type: string, state_at: string): ItemRow => ({
  id,
  type,
  title: id,
  version: 1,
  created_at: state_at,
  state_at,
});

describe("the trash and hidden pages", () => {
  it("counts the days the trash still keeps an item, rounded up and never below 0", () => {
    const cases: Array<[string, number]> = [
      ["2026-12-16T12:00:00.000Z", 30],
      ["2026-12-16T11:00:00.000Z", 30],
      ["2026-11-16T13:00:00.000Z", 1],
      ["2026-11-16T12:00:00.000Z", 0],
      ["2026-10-01T00:00:00.000Z", 0],
      ["not a time", 0],
    ];
    for (const [at, days] of cases) expect(trashDaysLeft(at, now), at).toBe(days);
  });

  it("lists by date newest first, or by section in section order with collections in their family", () => {
    const rows = [
      row("n1", "note", "2026-12-01T00:00:00.000Z"),
      row("t1", "task", "2026-12-03T00:00:00.000Z"),
      row("nf", "note_folder", "2026-12-05T00:00:00.000Z"),
      row("f", "folder", "2026-12-02T00:00:00.000Z"),
    ];
    expect(stateGroups(rows, "date").map((g) => [g.section, g.rows.map((r) => r.id)])).toEqual([[null, ["nf", "t1", "f", "n1"]]]);
    expect(stateGroups(rows, "sections").map((g) => [g.section, g.rows.map((r) => r.id)])).toEqual([
      ["task", ["t1"]],
      ["note", ["nf", "n1"]],
      ["file", ["f"]],
    ]);
    expect([stateView("sections"), stateView(undefined), stateView("x")]).toEqual(["sections", "date", "date"]);
  });
});
