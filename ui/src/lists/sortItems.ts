// The order of a section's rows: a sort field and a direction per type, kept in the preferences
// "<type>.sortField" and "<type>.sortDir". Collections of the families that roll up sort by their
// newest content; tasks by urgency put unfinished tasks before finished ones in either direction.
import type { ItemRow } from "../bridge/engineApi";
import { familyOf } from "../card/relationRules";

export type SortField = "urgency" | "created" | "updated" | "completed" | "name";
export type SortDir = "asc" | "desc";

export interface SortChoice {
  field: SortField;
  dir: SortDir;
}

const kDefaults: Record<string, SortChoice> = {
  task: { field: "urgency", dir: "desc" },
  note: { field: "created", dir: "desc" },
  list: { field: "created", dir: "desc" },
  place: { field: "created", dir: "desc" },
  mail: { field: "created", dir: "desc" },
};

/** The fields the sort menu offers for a type. */
export function sortFields(type: string): SortField[] {
  if (type === "task") return ["urgency", "name", "created", "updated"];
  if (type === "project") return ["name", "created", "completed", "updated"];
  return ["name", "created", "updated"];
}

const kFields = new Set<string>(["urgency", "created", "updated", "completed", "name"]);

/** The section's choice from the preferences, its default where a value is missing or unknown. */
export function sortChoice(type: string, prefs: Record<string, unknown>): SortChoice {
  const fallback = kDefaults[type] ?? { field: "name", dir: "asc" };
  const field = prefs[`${type}.sortField`];
  const dir = prefs[`${type}.sortDir`];
  return {
    field:
      typeof field === "string" && kFields.has(field) && sortFields(type).includes(field as SortField)
        ? (field as SortField)
        : fallback.field,
    dir: dir === "asc" || dir === "desc" ? dir : fallback.dir,
  };
}

const kCollator = new Intl.Collator("ru");
const kRolledUp = new Set(["file", "contact", "place", "note", "list", "mail"]);
/** The member type of a collection type (the engine's relation table); any other type is its own family. */
export { familyOf };

const titleOf = (row: ItemRow) => row.title ?? "";
const byTitle = (a: ItemRow, b: ItemRow) => kCollator.compare(titleOf(a), titleOf(b));

type Details = Record<string, unknown>;
const text = (value: unknown): string | null => (typeof value === "string" && value !== "" ? value : null);
const finished = (d: Details) => d.status === "done" || d.status === "cancelled";
const priority = (d: Details) => (typeof d.priority === "number" ? d.priority : 2);
const newer = (a: string, b: string) => (a === b ? 0 : a > b ? -1 : 1);

/** Urgency order of two tasks, before the direction is applied (negative: `a` first). */
function urgency(a: ItemRow, b: ItemRow): number {
  const da = a.details ?? {};
  const db = b.details ?? {};
  if (finished(da) !== finished(db)) return finished(da) ? 1 : -1;
  if (finished(da)) return newer(text(da.completed_at) ?? "", text(db.completed_at) ?? "") || newer(a.created_at, b.created_at);
  const dueA = text(da.due_at) ?? text(da.due_date);
  const dueB = text(db.due_at) ?? text(db.due_date);
  if (dueA !== null && dueB !== null && dueA !== dueB) return dueA < dueB ? -1 : 1;
  if ((dueA === null) !== (dueB === null)) return dueA !== null ? -1 : 1;
  return priority(db) - priority(da) || newer(a.created_at, b.created_at);
}

/** Sorts a copy of the rows of one type's section by the choice. */
export function sortItems(type: string, rows: ItemRow[], choice: SortChoice): ItemRow[] {
  const sign = choice.dir === "desc" ? -1 : 1;
  if (type === "task" && choice.field === "urgency") {
    // Finished tasks stay below unfinished ones whatever the direction.
    return [...rows].sort((a, b) => {
      const fa = finished(a.details ?? {});
      if (fa !== finished(b.details ?? {})) return fa ? 1 : -1;
      return sign === 1 ? -urgency(a, b) : urgency(a, b);
    });
  }
  if (choice.field === "name") return [...rows].sort((a, b) => sign * byTitle(a, b));

  const ownKey = (row: ItemRow): string => {
    if (choice.field === "created") return row.created_at;
    if (choice.field === "updated") return row.updated_at ?? row.created_at;
    return text(row.details?.end_date) ?? "";
  };
  const key = rolledUpKeys(rows, ownKey, choice.field !== "completed" && kRolledUp.has(familyOf(type)));
  return [...rows].sort((a, b) => {
    const ka = key(a);
    const kb = key(b);
    return ka === kb ? byTitle(a, b) : sign * (ka < kb ? -1 : 1);
  });
}

// A row's key, or with `rollUp` the greatest key of the row and everything below it in its family.
function rolledUpKeys(rows: ItemRow[], own: (row: ItemRow) => string, rollUp: boolean): (row: ItemRow) => string {
  if (!rollUp) return own;
  const children = new Map<string, ItemRow[]>();
  for (const row of rows) {
    for (const parent of row.parents ?? []) {
      if (familyOf(parent.type) !== familyOf(row.type)) continue;
      const list = children.get(parent.id) ?? [];
      list.push(row);
      children.set(parent.id, list);
    }
  }
  const memo = new Map<string, string>();
  const visit = (row: ItemRow, path: Set<string>): string => {
    const known = memo.get(row.id);
    if (known !== undefined) return known;
    path.add(row.id);
    let best = own(row);
    for (const child of children.get(row.id) ?? []) {
      if (path.has(child.id)) continue;
      const k = visit(child, path);
      if (k > best) best = k;
    }
    path.delete(row.id);
    memo.set(row.id, best);
    return best;
  };
  return (row) => visit(row, new Set());
}
