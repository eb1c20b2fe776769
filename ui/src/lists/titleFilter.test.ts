import { describe, expect, it } from "vitest";
import type { ItemRow } from "../bridge/engineApi";
import { filterByTitle, titleMatches } from "./titleFilter";

const at = (day: number) => `2026-12-${String(day).padStart(2, "0")}T00:00:00.000Z`;
const row = (id: string, fields: Partial<ItemRow> = {}): ItemRow => ({
  id,
  type: "note",
  title: id,
  version: 1,
  created_at: at(1),
  ...fields,
});
const ids = (rows: ItemRow[]) => rows.map((r) => r.id);

describe("the title filter", () => {
  it("matches case-insensitively on the trimmed text, every row for blanks", () => {
    const cases: Array<[string | null, string, boolean]> = [
      ["Quarterly Report", "  report ", true],
      ["Quarterly Report", "rep ort", false],
      [null, "x", false],
      [null, "   ", true],
      ["Отчёт", "ОТЧ", true],
    ];
    for (const [title, filter, match] of cases) expect(titleMatches(title, filter), `${title} / ${filter}`).toBe(match);
    expect(ids(filterByTitle([row("a", { title: "Alpha" }), row("b", { title: "Beta" })], "ALP"))).toEqual(["a"]);
  });
});
