// The day headers of the event list: how many whole local days an entry lies ahead of today, as
// a text ("Tomorrow", "In 3 weeks") with the colour role it is drawn in.
import type { TFunction } from "../foundation/i18n/i18n";
import { tk } from "../foundation/i18n/textKey";

export type DayLabelColor = "error" | "warning" | "primary";

export interface DayLabel {
  /** A text key; the plural ones without their suffix. */
  key: string;
  /** The number the plural keys count; absent for today, tomorrow and the day after. */
  count?: number;
  color: DayLabelColor;
}

const kDayMs = 86_400_000;
const kDayFormats = new Map<string, Intl.DateTimeFormat>();

/** The formatter giving a moment's calendar day in `zone` ("auto": the device's). */
function dayFormat(zone: string): Intl.DateTimeFormat {
  let format = kDayFormats.get(zone);
  if (!format) {
    format = new Intl.DateTimeFormat("en-US", {
      timeZone: zone === "auto" ? undefined : zone,
      year: "numeric",
      month: "numeric",
      day: "numeric",
      calendar: "gregory",
      numberingSystem: "latn",
    });
    kDayFormats.set(zone, format);
  }
  return format;
}

/** Whole days since 1970-01-01 of the local day `at` falls on in `zone`. */
function localDayNumber(at: Date, zone: string): number {
  const parts = dayFormat(zone).formatToParts(at);
  const field = (type: string) => Number(parts.find((p) => p.type === type)?.value);
  return Math.round(Date.UTC(field("year"), field("month") - 1, field("day")) / kDayMs);
}

/**
 * The label of an entry starting at `at`, seen at `now` in the viewer's zone, from the number d
 * of whole local days between today and the entry's day: 0-2 today, tomorrow, the day after;
 * 3-6 in d days; 7-27 in ⌊d/7⌋ weeks; 28-364 in ⌊d/30⌋ months (at least one); from 365 in
 * ⌊d/365⌋ years. Null for a past day or a moment that is not a date. Counting wall-clock days
 * keeps the 23- and 25-hour days of a clock change at one day each.
 */
export function eventDayLabel(at: Date | string | number, now: Date | number, zone: string): DayLabel | null {
  const moment = at instanceof Date ? at : new Date(at);
  const current = now instanceof Date ? now : new Date(now);
  if (Number.isNaN(moment.getTime()) || Number.isNaN(current.getTime())) return null;
  return labelOfDistance(localDayNumber(moment, zone) - localDayNumber(current, zone));
}

/** The label of a listed day "YYYY-MM-DD", seen at `now` in the viewer's zone; null as above. */
export function dayHeaderLabel(day: string, now: Date | number, zone: string): DayLabel | null {
  const parts = /^(\d{4})-(\d{2})-(\d{2})$/.exec(day);
  const current = now instanceof Date ? now : new Date(now);
  if (!parts || Number.isNaN(current.getTime())) return null;
  const dayNumber = Math.round(Date.UTC(+parts[1], +parts[2] - 1, +parts[3]) / kDayMs);
  return labelOfDistance(dayNumber - localDayNumber(current, zone));
}

function labelOfDistance(d: number): DayLabel | null {
  if (Number.isNaN(d) || d < 0) return null;
  if (d === 0) return { key: tk("sec.events.rel.today"), color: "error" };
  if (d === 1) return { key: tk("sec.events.rel.tomorrow"), color: "warning" };
  if (d === 2) return { key: tk("sec.events.rel.afterTomorrow"), color: "primary" };
  if (d < 7) return { key: tk("sec.events.rel.inDays"), count: d, color: "primary" };
  if (d < 28) return { key: tk("sec.events.rel.inWeeks"), count: Math.floor(d / 7), color: "primary" };
  // Four weeks are at least one month: ⌊d/30⌋ alone would say "in 0 months" on days 28 and 29.
  if (d < 365) return { key: tk("sec.events.rel.inMonths"), count: Math.max(1, Math.floor(d / 30)), color: "primary" };
  return { key: tk("sec.events.rel.inYears"), count: Math.floor(d / 365), color: "primary" };
}

/** The header text of a label in the current language. */
export function dayLabelText(label: DayLabel, t: TFunction): string {
  return label.count === undefined ? t(label.key) : t(label.key, { count: label.count });
}
