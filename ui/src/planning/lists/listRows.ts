// A checklist's rows as the card holds them: reading stored rows (old ones included), the limits,
// new row ids, the display order with its filters, and the rows as they are saved.
import { priorityLevel, type PriorityLevel } from "../tasks/taskRules";

export const kMaxRows = 1000;
export const kMaxRowText = 500;
/** From this many rows the header shows the count against the limit. */
export const kCountFrom = 990;

export interface ListRow {
  id: string;
  text: string;
  done: boolean;
  priority: PriorityLevel;
  /** Keys a row came with that this client does not know are kept as they are. */
  [key: string]: unknown;
}

/** A stored row's priority: 3 when at least 3 or an old `important` row, 1 when at most 1, else 2. */
export function readPriority(row: Record<string, unknown>): PriorityLevel {
  if (row.priority == null && row.important === true) return 3;
  return priorityLevel(row.priority);
}

/** Stored rows as the card holds them; the old `important` flag is read into the priority and dropped. */
export function readRows(stored: unknown): ListRow[] {
  if (!Array.isArray(stored)) return [];
  return stored
    .filter((r): r is Record<string, unknown> => typeof r === "object" && r !== null)
    .map((r) => {
      const { important: _important, ...rest } = r;
      return {
        ...rest,
        id: String(r.id ?? ""),
        text: typeof r.text === "string" ? r.text : "",
        done: r.done === true,
        priority: readPriority(r),
      };
    });
}

/** The first `max` UTF-16 units of a text, one less when the cut would split a surrogate pair. */
export function cutText(text: string, max = kMaxRowText): string {
  if (text.length <= max) return text;
  const last = text.charCodeAt(max - 1);
  return text.slice(0, last >= 0xd800 && last <= 0xdbff ? max - 1 : max);
}

const kIdAlphabet = "23456789abcdefghijkmnpqrstuvwxyz";
const kIdLength = 5;

/** `count` random bytes. */
export type RandomBytes = (count: number) => ArrayLike<number>;
const cryptoBytes: RandomBytes = (count) => crypto.getRandomValues(new Uint8Array(count));

/** A 5-character id not among `taken`: each character from a random byte's low five bits. */
export function newRowId(taken: ReadonlySet<string>, random: RandomBytes = cryptoBytes): string {
  for (;;) {
    const id = Array.from(random(kIdLength), (b) => kIdAlphabet[b & 31]).join("");
    if (!taken.has(id)) return id;
  }
}

/** The groups in display order: important, normal, low. */
export const kGroups: readonly PriorityLevel[] = [3, 2, 1];

export interface DisplayFilter {
  showDone: boolean;
  /** Rows completed during this edit: they stay in sight until the list is saved. */
  keep: ReadonlySet<string>;
  /** The search text; blank keeps every row. */
  query: string;
}

/** The rows to draw, group by group (3, 2, 1) in stored order inside a group. */
export function displayRows(rows: readonly ListRow[], filter: DisplayFilter): ListRow[] {
  const query = filter.query.trim().toLowerCase();
  const shown = rows.filter(
    (r) => (filter.showDone || !r.done || filter.keep.has(r.id)) && (query === "" || r.text.toLowerCase().includes(query)),
  );
  return kGroups.flatMap((p) => shown.filter((r) => r.priority === p));
}

/** The rows as they are saved: texts trimmed, rows left empty dropped. */
export function cleanRows(rows: readonly ListRow[]): ListRow[] {
  return rows.map((r) => ({ ...r, text: r.text.trim() })).filter((r) => r.text !== "");
}

/** The counts of a listing row's summary, when it carries them. */
export function summaryCounts(details: Record<string, unknown> | undefined): { done: number; total: number } | null {
  const { done, total } = details ?? {};
  return typeof done === "number" && typeof total === "number" ? { done, total } : null;
}

/** Whether an unfinished row is important (the card's mark beside the title). */
export const hasOpenImportant = (rows: readonly ListRow[]): boolean => rows.some((r) => !r.done && r.priority === 3);

/** Whether an edit left the rows as they were: the same row records in the same order, empty rows aside. */
export function sameRows(edited: readonly ListRow[], read: readonly ListRow[]): boolean {
  const a = edited.filter((r) => r.text.trim() !== "");
  const b = read.filter((r) => r.text.trim() !== "");
  return a.length === b.length && a.every((r, i) => r === b[i]);
}
