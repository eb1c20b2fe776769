// Items trashed from a list stay in that list, marked as trashed, until the user goes to another
// page: then the marks go and the lists read again. A restore ends the keeping of its rows.
import { useSyncExternalStore } from "react";
import type { ItemRow } from "../bridge/engineApi";
import { Observable } from "../foundation/observable";

export const keptTrash = new Observable<ReadonlyMap<string, ItemRow>>(new Map());

export function keepTrashed(rows: ItemRow[]): void {
  const next = new Map(keptTrash.get());
  for (const row of rows) next.set(row.id, row);
  keptTrash.set(next);
}

export function stopKeeping(ids: string[]): void {
  const next = new Map(keptTrash.get());
  ids.forEach((id) => next.delete(id));
  if (next.size !== keptTrash.get().size) keptTrash.set(next);
}

export function dropKeptRows(): void {
  if (keptTrash.get().size) keptTrash.set(new Map());
}

export function useKeptTrash(): ReadonlyMap<string, ItemRow> {
  return useSyncExternalStore(keptTrash.subscribe, keptTrash.get);
}

/**
 * The listed rows with the kept ones of the listed types that the listing no longer has. A kept
 * row that was on screen (`shown`, the rows shown before) goes back after the listed row it
 * followed there, so a row trashed from a list keeps its place; the others come last.
 */
export function withKeptRows(
  rows: ItemRow[],
  kept: ReadonlyMap<string, ItemRow>,
  types: string[] | null,
  shown: readonly ItemRow[] = [],
): ItemRow[] {
  if (kept.size === 0) return rows;
  const listed = new Set(rows.map((row) => row.id));
  const extra = new Map(
    [...kept.values()]
      .filter((row) => !listed.has(row.id) && (types === null || types.includes(row.type)))
      .map((row) => [row.id, row] as const),
  );
  if (extra.size === 0) return rows;
  const following = new Map<string | null, ItemRow[]>(); // listed row id (null: the start) -> kept rows after it
  let anchor: string | null = null;
  for (const row of shown) {
    const keptRow = extra.get(row.id);
    if (keptRow) {
      following.set(anchor, [...(following.get(anchor) ?? []), keptRow]);
      extra.delete(row.id);
    } else if (listed.has(row.id)) anchor = row.id;
  }
  const out = [...(following.get(null) ?? [])];
  for (const row of rows) out.push(row, ...(following.get(row.id) ?? []));
  return [...out, ...extra.values()];
}
