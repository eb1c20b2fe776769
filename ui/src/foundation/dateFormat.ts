// Date and time formatting of the interface: the platform's locale-aware formatter, then, when the
// user chose an order of day, month and year, the date portion rebuilt in that order.

export type DateOrder = "auto" | "dmy" | "mdy" | "ymd";
export type ClockFormat = "auto" | "24" | "12";

export interface LocaleSettings {
  lang: string;
  /** A zone name, or "auto" for the device zone. */
  zone: string;
  clock: ClockFormat;
  order: DateOrder;
}

/** Formatting before the preferences are known. */
export const kBootLocale: LocaleSettings = { lang: "ru", zone: "auto", clock: "auto", order: "auto" };

export interface Formatters {
  fmtDate(at: Date | string | number, options?: Intl.DateTimeFormatOptions): string;
  fmtTime(at: Date | string | number, options?: Intl.DateTimeFormatOptions): string;
  fmtDateTime(at: Date | string | number, options?: Intl.DateTimeFormatOptions): string;
  /** Relative wording of `at` as seen from `now` ("5 min. ago", "tomorrow"). */
  fmtRelative(at: Date | string | number, now?: Date | number): string;
}

const kDateParts = new Set(["day", "month", "year"]);
const kNumericSeparator: Record<Exclude<DateOrder, "auto">, string> = { dmy: ".", mdy: "/", ymd: "-" };

function baseOptions(settings: LocaleSettings): Intl.DateTimeFormatOptions {
  const options: Intl.DateTimeFormatOptions = {};
  if (settings.zone !== "auto") options.timeZone = settings.zone;
  if (settings.clock === "12") options.hour12 = true;
  if (settings.clock === "24") options.hourCycle = "h23";
  return options;
}

/** Rebuilds the date portion of formatted parts in the chosen order; other text stays in place. */
export function reorderDate(parts: Intl.DateTimeFormatPart[], order: DateOrder): string {
  const joined = () => parts.map((p) => p.value).join("");
  if (order === "auto") return joined();
  const dateIdx = parts.flatMap((p, i) => (kDateParts.has(p.type) ? [i] : []));
  if (dateIdx.length < 2) return joined();
  const value = (type: string) => parts.find((p) => p.type === type)?.value;
  const sequence =
    order === "dmy" ? ["day", "month", "year"] : order === "mdy" ? ["month", "day", "year"] : ["year", "month", "day"];
  const present = sequence.filter((type) => value(type) !== undefined);
  const wordMonth = /\D/.test(value("month") ?? "0");
  let date = "";
  present.forEach((type, i) => {
    if (i > 0) {
      if (!wordMonth) date += kNumericSeparator[order];
      else date += order === "mdy" && type === "year" ? ", " : " ";
    }
    date += value(type);
  });
  const before = parts
    .slice(0, dateIdx[0])
    .map((p) => p.value)
    .join("");
  const after = parts
    .slice(dateIdx[dateIdx.length - 1] + 1)
    .map((p) => p.value)
    .join("");
  return before + date + after;
}

function toDate(at: Date | string | number): Date {
  return at instanceof Date ? at : new Date(at);
}

const kMinute = 60;
const kHour = 3600;
const kDay = 86400;

/**
 * The unit and rounded count of a difference in seconds, negative for the past. Halves round away
 * from zero on both sides, so a moment 1.5 days ago reads like one 1.5 days ahead.
 */
export function relativeUnit(seconds: number): [number, Intl.RelativeTimeFormatUnit] {
  const abs = Math.abs(seconds);
  const count = (unit: number) => Math.sign(seconds) * Math.round(abs / unit) || 0;
  if (abs < kMinute) return [0, "second"];
  if (abs < kHour) return [count(kMinute), "minute"];
  if (abs < kDay) return [count(kHour), "hour"];
  if (abs < 30 * kDay) return [count(kDay), "day"];
  if (abs < 365 * kDay) return [count(30 * kDay), "month"];
  return [count(365 * kDay), "year"];
}

export function makeFormatters(settings: LocaleSettings): Formatters {
  const base = baseOptions(settings);
  const format = (at: Date | string | number, options: Intl.DateTimeFormatOptions) => {
    const date = toDate(at);
    if (Number.isNaN(date.getTime())) return "";
    const parts = new Intl.DateTimeFormat(settings.lang, { ...base, ...options }).formatToParts(date);
    return reorderDate(parts, settings.order);
  };
  const relative = new Intl.RelativeTimeFormat(settings.lang, { numeric: "auto", style: "short" });
  return {
    fmtDate: (at, options) => format(at, options ?? { dateStyle: "medium" }),
    fmtTime: (at, options) => format(at, options ?? { hour: "2-digit", minute: "2-digit" }),
    fmtDateTime: (at, options) => format(at, options ?? { dateStyle: "medium", timeStyle: "short" }),
    fmtRelative: (at, now = Date.now()) => {
      const seconds = (toDate(at).getTime() - toDate(now).getTime()) / 1000;
      if (Number.isNaN(seconds)) return "";
      const [count, unit] = relativeUnit(seconds);
      return relative.format(count, unit);
    },
  };
}
