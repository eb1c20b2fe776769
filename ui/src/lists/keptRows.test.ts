import { describe, expect, it } from "vitest";
import type { ItemRow } from "../bridge/engineApi";
import { withKeptRows } from "./keptRows";

const row = (id: string, type = "note"): ItemRow => ({ id, type, title: id, version: 1, created_at: "2026-12-01T00:00:00.000Z" });
const rows = (ids: string) => [...ids].map((id) => row(id));
const ids = (list: ItemRow[]) => list.map((r) => r.id).join("");

describe("rows kept on screen after trashing", () => {
  it("go back where they were shown, and the others come last", () => {
    const cases: Array<{ name: string; listed: string; kept: string; shown: string; want: string }> = [
      { name: "nothing kept", listed: "abc", kept: "", shown: "abc", want: "abc" },
      { name: "in the middle", listed: "ac", kept: "b", shown: "abc", want: "abc" },
      { name: "first", listed: "bc", kept: "a", shown: "abc", want: "abc" },
      { name: "two in a row, last", listed: "a", kept: "bc", shown: "abc", want: "abc" },
      { name: "neighbour gone too", listed: "ad", kept: "c", shown: "abcd", want: "acd" },
      { name: "never shown", listed: "ab", kept: "x", shown: "ab", want: "abx" },
      { name: "still listed", listed: "abc", kept: "b", shown: "abc", want: "abc" },
    ];
    for (const c of cases) {
      const kept = new Map(rows(c.kept).map((r) => [r.id, r] as const));
      expect(ids(withKeptRows(rows(c.listed), kept, null, rows(c.shown))), c.name).toBe(c.want);
    }
  });

  it("leave out the types the list does not show", () => {
    const kept = new Map([["t", row("t", "task")]]);
    expect(ids(withKeptRows(rows("ab"), kept, ["note"], []))).toBe("ab");
  });
});
