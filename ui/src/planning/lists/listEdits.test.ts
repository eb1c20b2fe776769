import { describe, expect, it } from "vitest";
import type { PriorityLevel } from "../tasks/taskRules";
import {
  addItem,
  backspace,
  deleteDone,
  drop,
  enter,
  leave,
  moveInGroup,
  pasteLines,
  type DropTarget,
  type ListBuffer,
} from "./listEdits";
import { cleanRows, cutText, displayRows, newRowId, readRows, type ListRow } from "./listRows";

/** Rows from "id:text" with an optional "!" (important), "_" (low) or "x" (done) suffix. */
function rows(...specs: string[]): ListRow[] {
  return specs.map((spec) => {
    const [id, text = id, marks = ""] = spec.split(":");
    const priority: PriorityLevel = marks.includes("!") ? 3 : marks.includes("_") ? 1 : 2;
    return { id, text, done: marks.includes("x"), priority };
  });
}
const buffer = (list: ListRow[], active: string | null = null): ListBuffer => ({ rows: list, active });
const texts = (b: ListBuffer) => b.rows.map((r) => r.text);
const ids = (list: readonly ListRow[]) => list.map((r) => r.id);
/** A counter standing in for the random bytes: ids come out distinct and predictable. */
function counter(): (count: number) => number[] {
  let n = 0;
  return (count) => Array.from({ length: count }, (_, i) => (i === count - 1 ? n++ : 0));
}
const kShowAll = { showDone: true, keep: new Set<string>(), query: "" };

describe("keys in a row", () => {
  const cases: Array<{
    name: string;
    run: () => { buffer: ListBuffer; notice?: unknown } | ListBuffer | null;
    texts: string[] | null;
    active?: string | null;
    notice?: string;
  }> = [
    {
      name: "Enter in a filled row inserts an empty row after it",
      run: () => enter(buffer(rows("a", "b")), "a", counter()),
      texts: ["a", "", "b"],
    },
    {
      name: "Enter moves to an empty row elsewhere",
      run: () => enter(buffer(rows("a", "b:")), "a"),
      texts: ["a", ""],
      active: "b",
    },
    { name: "Enter in an empty row does nothing", run: () => enter(buffer(rows("a:")), "a"), texts: [""] },
    {
      name: "Enter at the limit says so",
      run: () => enter(buffer(Array.from({ length: 1000 }, (_, i) => rows(`r${i}`)[0])), "r0"),
      texts: null,
      notice: "ed.list.rowsFull",
    },
    {
      name: "Backspace in an empty row removes it and focuses the row above",
      run: () => backspace(buffer(rows("a", "b:")), "b", rows("a", "b:")),
      texts: ["a"],
      active: "a",
    },
    {
      name: "Backspace in the first row focuses the row below",
      run: () => backspace(buffer(rows("a:", "b")), "a", rows("a:", "b")),
      texts: ["b"],
      active: "b",
    },
    {
      name: "Backspace in a row with text is the text's own",
      run: () => backspace(buffer(rows("a")), "a", rows("a")),
      texts: null,
    },
    { name: "leaving an empty row removes it", run: () => leave(buffer(rows("a", "b: ")), "b", "a"), texts: ["a"], active: "a" },
    {
      name: "leaving a filled row keeps it",
      run: () => leave(buffer(rows("a", "b")), "b", null),
      texts: ["a", "b"],
      active: null,
    },
    {
      name: "Add item focuses the first empty row",
      run: () => addItem(buffer(rows("a", "b:")), rows("a", "b:")),
      texts: ["a", ""],
      active: "b",
    },
    { name: "Add item appends an empty row", run: () => addItem(buffer(rows("a")), rows("a"), counter()), texts: ["a", ""] },
  ];
  it.each(cases)("$name", ({ run, texts: want, active, notice }) => {
    const out = run();
    if (want === null && !notice) return expect(out).toBeNull();
    const step = out && "buffer" in out ? out : { buffer: out as ListBuffer, notice: undefined };
    if (want) expect(texts(step.buffer)).toEqual(want);
    if (active !== undefined) expect(step.buffer.active).toBe(active);
    expect((step.notice as { key?: string } | undefined)?.key).toBe(notice);
  });

  it("focuses the new row Enter inserted, with the row's priority", () => {
    const step = enter(buffer(rows("a:a:!", "b")), "a", counter());
    expect(step.buffer.rows[1]).toMatchObject({ id: step.buffer.active, text: "", priority: 3 });
  });
});

describe("pasting several lines", () => {
  const filled = (n: number) =>
    Array.from({ length: n }, (_, i) => ({ id: `r${i}`, text: `row ${i}`, done: false, priority: 2 as const }));
  const twenty = Array.from({ length: 20 }, (_, i) => `line ${i}`).join("\n");

  it("keeps the first line in the row at the caret and adds the rest after it, the last focused", () => {
    const step = pasteLines(buffer(rows("a:ab", "z")), "a", { from: 1, to: 1, text: "1\r\n2\n\n3" }, counter())!;
    expect(texts(step.buffer)).toEqual(["a1b", "2", "3", "z"]);
    expect(step.buffer.active).toBe(step.buffer.rows[2].id);
    expect(step.notice).toBeUndefined();
  });

  it("at 995 rows takes 5 of the 19 new lines and reports it", () => {
    const step = pasteLines(buffer(filled(995)), "r994", { from: 0, to: "row 994".length, text: twenty }, counter())!;
    expect(step.buffer.rows).toHaveLength(1000);
    expect(step.buffer.rows[994].text).toBe("line 0");
    expect(step.buffer.rows.at(-1)!.text).toBe("line 5");
    expect(step.notice).toEqual({ key: "ed.list.pasteClipped", values: { taken: "5", total: "19", max: "1000" } });
  });

  it("cuts each line to 500 units without splitting a surrogate pair", () => {
    const long = "a".repeat(499) + "😀" + "b";
    const step = pasteLines(buffer(rows("a:")), "a", { from: 0, to: 0, text: `${long}\n${long}` }, counter())!;
    expect(step.buffer.rows.map((r) => r.text.length)).toEqual([499, 499]);
    expect(cutText("x".repeat(498) + "😀")).toHaveLength(500);
  });

  it("leaves a single line to the text field", () => {
    expect(pasteLines(buffer(rows("a")), "a", { from: 0, to: 0, text: "one line" })).toBeNull();
  });
});

describe("moving rows", () => {
  const start = rows("i1:i1:!", "n1", "i2:i2:!", "n2", "l1:l1:_");
  const noLow = start.filter((r) => r.id !== "l1");
  const cases: Array<{
    name: string;
    from: ListRow[];
    id: string;
    target: DropTarget;
    order: string[];
    priority: PriorityLevel;
  }> = [
    {
      name: "a low row dropped on an important one goes above it, important",
      from: start,
      id: "l1",
      target: { row: "i2" },
      order: ["i1", "n1", "l1", "i2", "n2"],
      priority: 3,
    },
    {
      name: "a row dropped on a group's marker goes after its last row",
      from: start,
      id: "n1",
      target: { group: 3 },
      order: ["i1", "i2", "n1", "n2", "l1"],
      priority: 3,
    },
    {
      name: "a row dropped on an empty group's marker goes to the end",
      from: noLow,
      id: "n1",
      target: { group: 1 },
      order: ["i1", "i2", "n2", "n1"],
      priority: 1,
    },
    {
      name: "a row dropped on itself stays",
      from: start,
      id: "n1",
      target: { row: "n1" },
      order: ["i1", "n1", "i2", "n2", "l1"],
      priority: 2,
    },
  ];
  it.each(cases)("$name", ({ from, id, target, order, priority }) => {
    const out = drop(buffer(from), id, target);
    expect(ids(out.rows)).toEqual(order);
    expect(out.rows.find((r) => r.id === id)!.priority).toBe(priority);
  });

  it("moves a row to the top or the bottom of its own group", () => {
    expect(ids(moveInGroup(buffer(start), "i2", "top").rows)).toEqual(["i2", "i1", "n1", "n2", "l1"]);
    expect(ids(moveInGroup(buffer(start), "i1", "bottom").rows)).toEqual(["n1", "i2", "i1", "n2", "l1"]);
  });
});

describe("reading, showing and saving rows", () => {
  it("reads an old important row into the important group and drops the flag", () => {
    const read = readRows([
      { id: "a", text: "a", done: false },
      { id: "b", text: "b", done: false, important: true, note: "kept" },
      { id: "c", text: "c", done: false, priority: 7 },
      { id: "d", text: "d", done: false, priority: 0, important: true },
    ]);
    expect(read.map((r) => r.priority)).toEqual([2, 3, 3, 1]);
    expect(read[1]).toEqual({ id: "b", text: "b", done: false, priority: 3, note: "kept" });
    expect(ids(displayRows(read, kShowAll))).toEqual(["b", "c", "a", "d"]);
  });

  it("hides completed rows unless shown or completed during this edit, and filters by the search", () => {
    const allDone = rows("a:milk:x", "b:Bread:x");
    expect(displayRows(allDone, { ...kShowAll, showDone: false })).toEqual([]);
    const some = [...allDone, ...rows("c:butter")];
    expect(ids(displayRows(some, { showDone: false, keep: new Set(["b"]), query: "" }))).toEqual(["b", "c"]);
    expect(ids(displayRows(some, { ...kShowAll, query: "  BR " }))).toEqual(["b"]);
  });

  it("saves trimmed rows and drops those left empty", () => {
    expect(cleanRows(rows("a: x ", "b:   ", "c:"))).toEqual([{ id: "a", text: "x", done: false, priority: 2 }]);
  });

  it("deletes the completed rows", () => {
    expect(ids(deleteDone(buffer(rows("a:a:x", "b"), "a")).rows)).toEqual(["b"]);
  });

  it("draws row ids from the alphabet by the low five bits, again on a collision", () => {
    const draws = [
      [0, 1, 2, 3, 4],
      [32 + 31, 0, 0, 0, 255],
    ];
    const id = newRowId(new Set(["23456"]), () => draws.shift()!);
    expect(id).toBe("z222z");
    expect(newRowId(new Set())).toMatch(/^[23456789abcdefghijkmnpqrstuvwxyz]{5}$/);
  });
});
