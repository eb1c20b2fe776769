import { describe, expect, it } from "vitest";
import type { ItemRow } from "../bridge/engineApi";
import { sortChoice, sortItems } from "./sortItems";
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
const task = (id: string, details: Record<string, unknown>, created = 1) =>
  row(id, { type: "task", details, created_at: at(created) });
const ids = (rows: ItemRow[]) => rows.map((r) => r.id);

describe("sorting a section", () => {
  it("takes the section's preferences, its defaults where they are missing or unknown", () => {
    expect(sortChoice("task", {})).toEqual({ field: "urgency", dir: "desc" });
    expect(sortChoice("contact", {})).toEqual({ field: "name", dir: "asc" });
    expect(sortChoice("note", { "note.sortField": "name", "note.sortDir": "asc" })).toEqual({ field: "name", dir: "asc" });
    expect(sortChoice("note", { "note.sortField": "urgency", "note.sortDir": 3 })).toEqual({ field: "created", dir: "desc" });
  });

  it("orders tasks by urgency, finished ones last in either direction", () => {
    const rows = [
      task("done-late", { status: "done", completed_at: at(9) }),
      task("no-due-p3", { priority: 3 }, 2),
      task("due-5", { due_at: at(5) }),
      task("due-3", { due_date: "2026-12-03" }),
      task("done-early", { status: "cancelled", completed_at: at(2) }),
      task("no-due-old", {}, 1),
      task("no-due-new", {}, 4),
    ];
    expect(ids(sortItems("task", rows, { field: "urgency", dir: "desc" }))).toEqual([
      "due-3",
      "due-5",
      "no-due-p3",
      "no-due-new",
      "no-due-old",
      "done-late",
      "done-early",
    ]);
    expect(ids(sortItems("task", rows, { field: "urgency", dir: "asc" }))).toEqual([
      "no-due-old",
      "no-due-new",
      "no-due-p3",
      "due-5",
      "due-3",
      "done-early",
      "done-late",
    ]);
  });

  it("sorts by a date with the title as the tie-break, and a collection by its newest content", () => {
    const rows = [
      row("b", { created_at: at(3) }),
      row("a", { created_at: at(3) }),
      row("loose", { created_at: at(5) }),
      row("box", { type: "note_folder", created_at: at(1) }),
      row("inner", { created_at: at(8), parents: [{ id: "box", type: "note_folder" }] }),
    ];
    expect(ids(sortItems("note", rows, { field: "created", dir: "desc" }))).toEqual(["box", "inner", "loose", "a", "b"]);
  });

  it("survives a nesting loop while rolling keys up", () => {
    const rows = [
      row("x", { type: "note_folder", parents: [{ id: "y", type: "note_folder" }], created_at: at(2) }),
      row("y", { type: "note_folder", parents: [{ id: "x", type: "note_folder" }], created_at: at(4) }),
    ];
    expect(ids(sortItems("note", rows, { field: "created", dir: "asc" }))).toHaveLength(2);
  });

  it("sorts by name in the ru collation, reversed for desc", () => {
    const rows = [row("1", { title: "яблоко" }), row("2", { title: "Арбуз" }), row("3", { title: null })];
    expect(ids(sortItems("contact", rows, { field: "name", dir: "asc" }))).toEqual(["3", "2", "1"]);
    expect(ids(sortItems("contact", rows, { field: "name", dir: "desc" }))).toEqual(["1", "2", "3"]);
  });
});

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
