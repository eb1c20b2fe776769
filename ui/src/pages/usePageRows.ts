// The rows a list page shows: the listing of its types (in the order the query asks the engine for)
// with the rows trashed from here kept in place and, with the trash switch on, the trashed items of
// those types after them; filtered by title.
import { useEffect, useLayoutEffect, useMemo, useRef } from "react";
import type { ItemRow } from "../bridge/engineApi";
import { useKeptTrash, withKeptRows } from "../lists/keptRows";
import { kAnswerMark } from "../lists/listingFeed";
import { kAllItems, type ListingQuery } from "../lists/listQuery";
import { filterByTitle } from "../lists/titleFilter";
import { useListing, type Listing } from "../lists/useListing";

/** The measure of the time from a listing's answer to its first frame on screen. */
export const kShownMeasure = "korvalen:list-shown";

export interface PageRows {
  listing: Listing;
  /** Listed, kept and overlaid rows, filtered by title. */
  rows: ItemRow[];
  trashed: ReadonlySet<string>;
}

export function usePageRows(query: ListingQuery, filter: string, withTrash: boolean): PageRows {
  const listing = useListing(query);
  const trash = useListing({ ...kAllItems, state: "trash", sort: query.sort }, { watch: false }, withTrash);
  const kept = useKeptTrash();
  const shown = useRef<ItemRow[]>([]);
  const types = query.types;
  const merged = useMemo(() => {
    const trashRows = withTrash ? trash.rows.filter((row) => types === null || types.includes(row.type)) : [];
    const trashed = new Set([...kept.keys(), ...trashRows.map((row) => row.id)]);
    const keptRows = new Map([...kept, ...trashRows.map((row) => [row.id, row] as const)]);
    return { rows: withKeptRows(listing.rows, keptRows, types, shown.current), trashed };
  }, [listing.rows, trash.rows, kept, types, withTrash]);
  useEffect(() => {
    shown.current = merged.rows;
  }, [merged.rows]);
  const result = useMemo(() => ({ rows: filterByTitle(merged.rows, filter), trashed: merged.trashed }), [merged, filter]);
  useShownMeasure(listing.loading);
  return { listing, ...result };
}

// Measures, once per page, the time from the listing's answer to the first frame that shows it.
function useShownMeasure(loading: boolean): void {
  const measured = useRef(false);
  useLayoutEffect(() => {
    if (loading || measured.current) return;
    measured.current = true;
    requestAnimationFrame(() => {
      if (performance.getEntriesByName(kAnswerMark).length) performance.measure(kShownMeasure, kAnswerMark);
    });
  }, [loading]);
}
