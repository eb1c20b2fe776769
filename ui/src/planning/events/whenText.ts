// How the events screens write when something happens: the time span of a timed entry ("10:00 –
// 11:00"), nothing for an all-day one in the list (the day header says the day), and the day in
// front on the card's list of meetings.
import type { Formatters } from "../../foundation/dateFormat";

interface Span {
  start: number;
  end: number | null;
  allDay: boolean;
  day?: string;
}

const kCardDay: Intl.DateTimeFormatOptions = { weekday: "short", day: "numeric", month: "short", year: "numeric" };

/** The time span; with `withDay` the day first. */
export function whenText(fmt: Formatters, span: Span, withDay = false): string {
  const day = withDay ? fmt.fmtDate(span.start, kCardDay) : "";
  if (span.allDay) return day;
  const times =
    span.end !== null && span.end !== span.start
      ? `${fmt.fmtTime(span.start)} – ${fmt.fmtTime(span.end)}`
      : fmt.fmtTime(span.start);
  return day ? `${day}, ${times}` : times;
}
