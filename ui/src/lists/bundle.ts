// The rules of the bundle dialog (hide, trash, unhide or restore an item together with what is
// connected to it): which rows can be ticked and why not, which are listed, their order, and the
// call that applies the choice.
import { tk } from "../foundation/i18n/textKey";

export type BundleMode = "hide" | "trash" | "unhide" | "restore";

/** One row of `bundle_preview`. */
export interface BundleRow {
  id: string;
  type: string;
  title: string | null;
  default_on: boolean;
  applicable: boolean;
  live: boolean;
  is_trashed: boolean;
  is_hidden: boolean;
  held: boolean;
}

/** The trash keeps items this many days. */
export const kTrashDays = 30;

export const kBundleCall: Record<BundleMode, string> = {
  hide: "hide_apply",
  trash: "trash_items",
  unhide: "unhide_apply",
  restore: "restore_items",
};

export const kBundleTitle: Record<BundleMode, string> = {
  hide: tk("nav.toHide"),
  trash: tk("pg.entity.toTrash"),
  unhide: tk("pg.hidden.unhide"),
  restore: tk("pg.trash.restore"),
};

export const kBundleBody: Record<BundleMode, string> = {
  hide: tk("ui.hide.body"),
  trash: tk("ui.hide.bodyTrash"),
  unhide: tk("ui.hide.bodyUnhide"),
  restore: tk("ui.hide.bodyRestore"),
};

export const kBundleConfirm: Record<BundleMode, string> = {
  hide: tk("ui.hide.hideN"),
  trash: tk("ui.hide.trashN"),
  unhide: tk("ui.hide.restoreN"),
  restore: tk("ui.hide.unTrashN"),
};

const kNotApplicable: Record<BundleMode, string> = {
  restore: tk("ui.hide.notInTrash"),
  trash: tk("ui.hide.notOwner"),
  unhide: tk("ui.hide.notHidden"),
  hide: tk("ui.hide.alreadyHidden"),
};

export const tickable = (row: BundleRow): boolean => row.applicable && !row.live;

/** The text key that says why a row cannot be ticked, or what it is (hidden, in trash mode); null for none. */
export function rowNote(row: BundleRow, mode: BundleMode): string | null {
  if (row.live)
    return row.type === "task" ? tk("ui.hide.aliveTask") : row.type === "event" ? tk("ui.hide.aliveEvent") : tk("ui.hide.alive");
  if (!row.applicable) return row.is_trashed ? tk("ui.hide.inTrash") : kNotApplicable[mode];
  if (mode === "trash" && (row.is_hidden || row.held)) return tk("ui.hide.isHidden");
  return null;
}

/** Whether the dialog offers "This item only": hide and trash with more than one row. */
export const offersOnlyItem = (mode: BundleMode, rows: BundleRow[]) => (mode === "hide" || mode === "trash") && rows.length > 1;

/** Whether trash mode has hidden or held rows besides the item (the "Hidden" box is enabled). */
export const hasHiddenOthers = (rows: BundleRow[], itemId: string) =>
  rows.some((row) => row.id !== itemId && (row.held || row.is_hidden));

/** The rows the dialog lists under the current choices. */
export function listedRows(
  rows: BundleRow[],
  mode: BundleMode,
  itemId: string,
  onlyItem: boolean,
  withHidden: boolean,
): BundleRow[] {
  if (onlyItem && offersOnlyItem(mode, rows)) return rows.filter((row) => row.id === itemId);
  if (mode === "trash" && !withHidden) return rows.filter((row) => row.id === itemId || !(row.held || row.is_hidden));
  return rows;
}

const kSectionOrder = [
  "inbox",
  "task",
  "event",
  "list",
  "note",
  "folder",
  "file",
  "project",
  "space",
  "place",
  "contact",
  "chat",
  "mail",
  "tag",
  "message",
];
const kCollator = new Intl.Collator("ru");

/** Rows grouped by type (section order, then type name), each group by title. */
export function groupRows(rows: BundleRow[]): Array<{ type: string; rows: BundleRow[] }> {
  const byType = new Map<string, BundleRow[]>();
  for (const row of rows) byType.set(row.type, [...(byType.get(row.type) ?? []), row]); // bundles are small
  const rank = (type: string) => {
    const i = kSectionOrder.indexOf(type);
    return i < 0 ? kSectionOrder.length : i;
  };
  return [...byType.keys()]
    .sort((a, b) => rank(a) - rank(b) || a.localeCompare(b))
    .map((type) => ({ type, rows: [...byType.get(type)!].sort((a, b) => kCollator.compare(a.title ?? "", b.title ?? "")) }));
}

/** The rows ticked when the dialog opens. */
export const initialTicks = (rows: BundleRow[]) =>
  new Set(rows.filter((row) => row.default_on && tickable(row)).map((row) => row.id));

/** The ids the confirm sends: the ticked rows that are listed and can be ticked. */
export const chosenIds = (listed: BundleRow[], ticked: ReadonlySet<string>) =>
  listed.filter((row) => tickable(row) && ticked.has(row.id)).map((row) => row.id);
