// How the events list shapes the engine's sorted entries: the horizon cut (entries after it wait
// for "Load all" unless a search runs), pages of 12 or 24 rows, and one group per listed day.
import type { EventEntry } from "./eventsApi";

/** Rows a page adds: fewer on the home screen and inside a card. */
export const pageSize = (compact: boolean): number => (compact ? 12 : 24);

export interface ListedDay {
  day: string;
  entries: EventEntry[];
}

export interface ListShape {
  days: ListedDay[];
  /** Entries after the horizon not shown yet ("Load all (n more)"); 0 once loaded or searching. */
  beyond: number;
  /** Entries within the horizon that wait for the next pages. */
  waiting: number;
}

export interface ListOptions {
  horizon: number;
  /** "Load all" was pressed. */
  loadAll: boolean;
  searching: boolean;
  /** Rows shown: the pages opened so far times the page size. */
  rows: number;
}

export function shapeList(entries: readonly EventEntry[], { horizon, loadAll, searching, rows }: ListOptions): ListShape {
  const inHorizon = loadAll || searching ? entries : entries.filter((e) => e.start <= horizon);
  const shown = inHorizon.slice(0, rows);
  const days: ListedDay[] = [];
  for (const entry of shown) {
    const last = days[days.length - 1];
    if (last?.day === entry.day) last.entries.push(entry);
    else days.push({ day: entry.day, entries: [entry] });
  }
  return { days, beyond: entries.length - inHorizon.length, waiting: inHorizon.length - shown.length };
}
