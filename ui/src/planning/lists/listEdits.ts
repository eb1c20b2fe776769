// The checklist's edit buffer: the rows being edited and the row with the focus, changed by the
// user's keys and commands. Every edit is a pure function from one buffer to the next, with the
// message to show when the edit met a limit.
import type { PriorityLevel } from "../tasks/taskRules";
import { cutText, kMaxRows, newRowId, type ListRow, type RandomBytes } from "./listRows";
import type { TextLine } from "../../card/textLine";

export interface ListBuffer {
  rows: ListRow[];
  /** The row with the focus, or null. */
  active: string | null;
}

export interface EditStep {
  buffer: ListBuffer;
  /** A limit was met: the message to show. */
  notice?: TextLine;
}

const kRowsFull: TextLine = { key: "ed.list.rowsFull", values: { max: String(kMaxRows) } };

const indexOf = (rows: readonly ListRow[], id: string) => rows.findIndex((r) => r.id === id);
const isEmpty = (row: ListRow) => row.text.trim() === "";

function emptyRow(rows: readonly ListRow[], priority: PriorityLevel, random?: RandomBytes): ListRow {
  return { id: newRowId(new Set(rows.map((r) => r.id)), random), text: "", done: false, priority };
}

function insertAt(rows: readonly ListRow[], index: number, added: ListRow[]): ListRow[] {
  return [...rows.slice(0, index), ...added, ...rows.slice(index)];
}

function update(buffer: ListBuffer, id: string, change: (row: ListRow) => ListRow): ListBuffer {
  return { ...buffer, rows: buffer.rows.map((r) => (r.id === id ? change(r) : r)) };
}

/** Types into a row: the text is kept to the row limit. */
export const setText = (buffer: ListBuffer, id: string, text: string): ListBuffer =>
  update(buffer, id, (r) => ({ ...r, text: cutText(text) }));

export const toggleDone = (buffer: ListBuffer, id: string): ListBuffer => update(buffer, id, (r) => ({ ...r, done: !r.done }));

export const setPriority = (buffer: ListBuffer, id: string, priority: PriorityLevel): ListBuffer =>
  update(buffer, id, (r) => ({ ...r, priority }));

/** "Add item": focuses the first empty row of `shown` (display order), else appends one. */
export function addItem(buffer: ListBuffer, shown: readonly ListRow[], random?: RandomBytes): EditStep {
  const empty = shown.find(isEmpty);
  if (empty) return { buffer: { ...buffer, active: empty.id } };
  if (buffer.rows.length >= kMaxRows) return { buffer, notice: kRowsFull };
  const row = emptyRow(buffer.rows, 2, random);
  return { buffer: { rows: [...buffer.rows, row], active: row.id } };
}

/** Enter in a row: another empty row takes the focus, else a new one after this row. */
export function enter(buffer: ListBuffer, id: string, random?: RandomBytes): EditStep {
  const at = indexOf(buffer.rows, id);
  if (at < 0 || isEmpty(buffer.rows[at])) return { buffer };
  const empty = buffer.rows.find((r) => r.id !== id && isEmpty(r));
  if (empty) return { buffer: { ...buffer, active: empty.id } };
  if (buffer.rows.length >= kMaxRows) return { buffer, notice: kRowsFull };
  const row = emptyRow(buffer.rows, buffer.rows[at].priority, random);
  return { buffer: { rows: insertAt(buffer.rows, at + 1, [row]), active: row.id } };
}

/**
 * Backspace in a row: an empty one goes, and the focus moves to the row above it in `shown`
 * (display order), or below when it was the first. Null when the key is the text's own.
 */
export function backspace(buffer: ListBuffer, id: string, shown: readonly ListRow[]): ListBuffer | null {
  const row = buffer.rows.find((r) => r.id === id);
  if (!row || row.text !== "") return null;
  const at = shown.findIndex((r) => r.id === id);
  const next = at > 0 ? shown[at - 1] : shown[at + 1];
  return { rows: buffer.rows.filter((r) => r.id !== id), active: next?.id ?? null };
}

/** The focus left a row for `next` (null: out of the list): an empty row it left goes. */
export function leave(buffer: ListBuffer, id: string, next: string | null): ListBuffer {
  const row = buffer.rows.find((r) => r.id === id);
  const rows = row && isEmpty(row) ? buffer.rows.filter((r) => r.id !== id) : buffer.rows;
  return { rows, active: next };
}

export interface Paste {
  /** The caret or selection in the row's text, in UTF-16 units. */
  from: number;
  to: number;
  text: string;
}

/**
 * Pastes several lines into a row: the first joins the row's text at the caret, the other
 * non-blank lines become rows after it, each cut to the row limit, as many as fit under the row
 * limit; the last new row takes the focus. Null for a single line (the text field pastes it).
 */
export function pasteLines(buffer: ListBuffer, id: string, paste: Paste, random?: RandomBytes): EditStep | null {
  const lines = paste.text.split(/\r\n|\r|\n/);
  const at = indexOf(buffer.rows, id);
  if (lines.length < 2 || at < 0) return null;
  const row = buffer.rows[at];
  const text = cutText(row.text.slice(0, paste.from) + lines[0] + row.text.slice(paste.to));
  const rest = lines.slice(1).filter((l) => l.trim() !== "");
  const taken = Math.min(rest.length, Math.max(0, kMaxRows - buffer.rows.length));
  const added: ListRow[] = [];
  const ids = new Set(buffer.rows.map((r) => r.id));
  for (const line of rest.slice(0, taken)) {
    const id = newRowId(ids, random);
    ids.add(id);
    added.push({ id, text: cutText(line), done: false, priority: row.priority });
  }
  const rows = insertAt(
    buffer.rows.map((r) => (r.id === row.id ? { ...r, text } : r)),
    at + 1,
    added,
  );
  const step: EditStep = { buffer: { rows, active: added.at(-1)?.id ?? row.id } };
  if (taken < rest.length)
    step.notice = {
      key: "ed.list.pasteClipped",
      values: { taken: String(taken), total: String(rest.length), max: String(kMaxRows) },
    };
  return step;
}

/** Moves a row to the first place of its priority group, or after its last row. */
export function moveInGroup(buffer: ListBuffer, id: string, where: "top" | "bottom"): ListBuffer {
  const row = buffer.rows.find((r) => r.id === id);
  if (!row) return buffer;
  const others = buffer.rows.filter((r) => r.id !== id);
  const group = others.map((r, i) => (r.priority === row.priority ? i : -1)).filter((i) => i >= 0);
  if (group.length === 0) return buffer;
  const index = where === "top" ? group[0] : group.at(-1)! + 1;
  return { ...buffer, rows: insertAt(others, index, [row]) };
}

/** Where a dragged row was dropped: on a row, or on a group's marker. */
export type DropTarget = { row: string } | { group: PriorityLevel };

/**
 * A dropped row: on a row it goes before that row with that row's priority; on a group's marker
 * after the group's last row (at the end when the group is empty) with the group's priority.
 */
export function drop(buffer: ListBuffer, id: string, target: DropTarget): ListBuffer {
  const row = buffer.rows.find((r) => r.id === id);
  if (!row || ("row" in target && target.row === id)) return buffer;
  const others = buffer.rows.filter((r) => r.id !== id);
  if ("row" in target) {
    const at = indexOf(others, target.row);
    if (at < 0) return buffer;
    return { ...buffer, rows: insertAt(others, at, [{ ...row, priority: others[at].priority }]) };
  }
  const inGroup = others.map((r, i) => (r.priority === target.group ? i + 1 : 0));
  const at = Math.max(0, ...inGroup) || others.length;
  return { ...buffer, rows: insertAt(others, at, [{ ...row, priority: target.group }]) };
}

/** "Delete completed". */
export const deleteDone = (buffer: ListBuffer): ListBuffer => ({
  rows: buffer.rows.filter((r) => !r.done),
  active: buffer.rows.some((r) => r.id === buffer.active && r.done) ? null : buffer.active,
});
