// The title filter of the home page and the section pages: a row matches when its title (empty
// when it has none), lower-cased, contains the trimmed, lower-cased filter text.
import { useEffect, useState } from "react";

/** The delay after the last keystroke before a filter applies. */
export const kFilterDelayMs = 250;

export function titleMatches(title: string | null, filter: string): boolean {
  const wanted = filter.trim().toLowerCase();
  return wanted === "" || (title ?? "").toLowerCase().includes(wanted);
}

export function filterByTitle<R extends { title: string | null }>(rows: R[], filter: string): R[] {
  return filter.trim() === "" ? rows : rows.filter((row) => titleMatches(row.title, filter));
}

/** The filter text that applies: the typed text 250 ms after the last keystroke, an emptied field at once. */
export function useAppliedFilter(typed: string): string {
  const [applied, setApplied] = useState(typed);
  useEffect(() => {
    if (typed.trim() === "") {
      setApplied(typed);
      return;
    }
    const timer = setTimeout(() => setApplied(typed), kFilterDelayMs);
    return () => clearTimeout(timer);
  }, [typed]);
  return typed.trim() === "" ? typed : applied;
}
