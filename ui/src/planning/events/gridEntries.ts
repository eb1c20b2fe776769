// What the calendar grid is given for the engine's entries and views: each occurrence as one
// calendar event (only the ones the viewer may change can be dragged), the grid's view names, its
// height and its first scroll position.
import type { EventView } from "./eventView";
import type { GridEntry } from "./eventsApi";

export type GridView = Exclude<EventView, "list">;

/** The grid library's view for each of ours ("days3" is defined by the calendar as three days). */
export const kGridViewName: Record<GridView, string> = {
  month: "dayGridMonth",
  week: "timeGridWeek",
  work5: "timeGridWeek",
  days3: "timeGridThreeDays",
  day: "timeGridDay",
};

export interface GridEventInput {
  id: string;
  title: string;
  start: number;
  end: number;
  allDay: boolean;
  editable: boolean;
  className: string;
  extendedProps: { entry: GridEntry; order: number; duration: number };
}

/** The separator of an item id and its occurrence key in a grid event's id. */
const kKeySeparator = "|";

/** The class that marks a drawn entry with its place in the grid's list (`kv-n<index>`). */
export const entryClass = (index: number) => `kv-n${index}`;

/** The place in the grid's list of a drawn entry's element, or -1. */
export function entryIndexOf(element: Element): number {
  for (const name of element.classList) {
    const match = /^kv-n(\d+)$/.exec(name);
    if (match) return Number(match[1]);
  }
  return -1;
}

export function gridEventOf(entry: GridEntry, index: number): GridEventInput {
  // Drawn entries are found by class: a mount handler per entry costs the grid much of its time.
  const classNames = ["kv-entry", entryClass(index)];
  if (entry.cancelled) classNames.push("kv-cancelled");
  if (entry.past) classNames.push("kv-past");
  if (entry.task || entry.bday) classNames.push("kv-deadline");
  if (entry.overdue) classNames.push("kv-overdue");
  return {
    id: `${entry.id}${kKeySeparator}${entry.occKey}`,
    title: entry.title,
    start: entry.start,
    end: entry.end,
    allDay: entry.allDay,
    // Birthdays cannot move; events and tasks only where the viewer may change them.
    editable: entry.editable && !entry.bday && !entry.ext,
    className: classNames.join(" "),
    extendedProps: { entry, order: entry.order, duration: entry.end - entry.start },
  };
}

/** Deadlines and birthdays first, then by start, longer first, all-day first, then by title. */
export const kGridOrder = "order,start,-duration,-allDay,title";

/** Month grows with its content; the time grids take the window's height less the frame, within bounds. */
export function gridHeight(view: GridView, windowHeight: number): number | "auto" {
  if (view === "month") return "auto";
  return Math.min(760, Math.max(420, windowHeight - 260));
}

/** The time the time grids open at: the hour before the current one, never before midnight. */
export function firstScrollTime(hourNow: number): string {
  return `${String(Math.max(0, hourNow - 1)).padStart(2, "0")}:00:00`;
}
