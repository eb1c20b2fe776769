// How the events screens write a calendar day "YYYY-MM-DD" ("Tue, 3 Mar"): read in UTC, so the
// viewer's zone never moves it to a neighbouring day.
import type { Formatters } from "../../foundation/dateFormat";

export function shortDayText(fmt: Formatters, day: string): string {
  const d = /^(\d{4})-(\d{2})-(\d{2})$/.exec(day);
  if (!d) return day;
  return fmt.fmtDate(Date.UTC(+d[1], +d[2] - 1, +d[3], 12), {
    weekday: "short",
    day: "numeric",
    month: "short",
    timeZone: "UTC",
  });
}
