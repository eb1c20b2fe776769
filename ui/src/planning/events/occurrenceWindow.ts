// Which meetings the card lists at first: a series may hold two years of them, so the list opens
// at the meetings still to come, a page at a time, with the earlier ones behind a button.
import type { Occurrence } from "./eventsApi";

export const kOccurrencePage = 24;

export interface OccurrenceWindow {
  shown: Occurrence[];
  /** Earlier meetings not shown. */
  earlier: number;
  /** Later meetings not shown. */
  later: number;
}

/** `pages` pages from the first meeting that has not ended by `now` (all earlier ones with `withEarlier`). */
export function occurrenceWindow(
  occurrences: readonly Occurrence[],
  now: number,
  pages: number,
  withEarlier: boolean,
): OccurrenceWindow {
  const upcoming = occurrences.findIndex((o) => (o.end ?? o.start) >= now);
  const from = withEarlier ? 0 : upcoming === -1 ? occurrences.length : upcoming;
  const to = Math.min(occurrences.length, (upcoming === -1 ? occurrences.length : upcoming) + pages * kOccurrencePage);
  return { shown: occurrences.slice(from, to), earlier: from, later: occurrences.length - to };
}
