// The rows of the trash and hidden pages: by date (newest first) or grouped by section, and the
// days the trash still keeps an item.
import type { ItemRow } from "../bridge/engineApi";
import { familyOf } from "../card/relationRules";
import { kTrashDays } from "../lists/bundle";

export type StateView = "date" | "sections";

const kDayMs = 86_400_000;
const kSectionOrder = [
  "inbox",
  "task",
  "event",
  "list",
  "note",
  "file",
  "project",
  "space",
  "place",
  "contact",
  "chat",
  "mail",
  "tag",
];

/** Days the trash keeps an item put there at `trashedAt`: rounded up, never below 0. */
export function trashDaysLeft(trashedAt: string, now: Date): number {
  const left = Math.ceil((Date.parse(trashedAt) + kTrashDays * kDayMs - now.getTime()) / kDayMs);
  return Number.isFinite(left) ? Math.max(0, left) : 0;
}

/** The page's view preference ("trash.view", "hidden.view"): "date" unless "sections". */
export const stateView = (value: unknown): StateView => (value === "sections" ? "sections" : "date");

const byNewest = (a: ItemRow, b: ItemRow) => (b.state_at ?? "").localeCompare(a.state_at ?? "") || a.id.localeCompare(b.id);

/** The rows in the view's order, as groups: one untitled group by date, else one per section. */
export function stateGroups(rows: ItemRow[], view: StateView): Array<{ section: string | null; rows: ItemRow[] }> {
  const sorted = [...rows].sort(byNewest);
  if (view === "date") return [{ section: null, rows: sorted }];
  const groups = new Map<string, ItemRow[]>();
  for (const row of sorted) {
    const section = familyOf(row.type);
    const list = groups.get(section);
    if (list) list.push(row);
    else groups.set(section, [row]);
  }
  const rank = (s: string) => (kSectionOrder.includes(s) ? kSectionOrder.indexOf(s) : kSectionOrder.length);
  return [...groups.keys()]
    .sort((a, b) => rank(a) - rank(b) || a.localeCompare(b))
    .map((section) => ({ section, rows: groups.get(section)! }));
}
