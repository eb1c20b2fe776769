// How the task screens write a due: date and time for timed tasks; for date-only ones the day
// (in dialogs and the card with its weekday: "Mon, 1 February 2027").
import type { Formatters } from "../../foundation/dateFormat";

const kDayOptions: Intl.DateTimeFormatOptions = { weekday: "short", day: "numeric", month: "long", year: "numeric" };

export const dueText = (fmt: Formatters, due: string, timed: boolean): string =>
  timed ? fmt.fmtDateTime(due) : fmt.fmtDate(due, kDayOptions);

/** A list row's due: shorter, without the weekday. */
export const rowDueText = (fmt: Formatters, due: string, timed: boolean): string =>
  timed ? fmt.fmtDateTime(due) : fmt.fmtDate(due);
