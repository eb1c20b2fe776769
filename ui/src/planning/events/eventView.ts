// Which view of the events section is drawn: the chosen one (`event.display`), except that a
// narrow screen or a folded navigation draws the wide grids as three days, and a search always
// shows the list.
import { tk } from "../../foundation/i18n/textKey";

export type EventView = "list" | "month" | "week" | "work5" | "days3" | "day";

/** The views in the switcher's order, with the text each button is named by. */
export const kEventViews: ReadonlyArray<{ view: EventView; label: string }> = [
  { view: "list", label: tk("sec.events.view.list") },
  { view: "month", label: tk("sec.events.view.month") },
  { view: "week", label: tk("sec.events.view.week") },
  { view: "work5", label: tk("sec.events.view.work5") },
  { view: "days3", label: tk("sec.events.view.days3") },
  { view: "day", label: tk("sec.events.view.day") },
];

/** Narrower than this, a week does not fit. */
export const kNarrowWidth = 540;

const kWide: ReadonlySet<EventView> = new Set(["month", "week", "work5"]);

/** A stored preference as a view: anything unknown is the list. */
export function viewOf(value: unknown): EventView {
  return kEventViews.some((v) => v.view === value) ? (value as EventView) : "list";
}

export interface ViewConditions {
  width: number;
  navFolded: boolean;
  searching: boolean;
}

export function shownView(chosen: EventView, { width, navFolded, searching }: ViewConditions): EventView {
  if (searching) return "list";
  if (kWide.has(chosen) && (width < kNarrowWidth || navFolded)) return "days3";
  return chosen;
}
