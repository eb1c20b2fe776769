import { describe, expect, it } from "vitest";
import { createCatalogue } from "../foundation/i18n/i18n";
import { dayLabelText, eventDayLabel } from "./eventDayLabel";

const kBerlin = "Europe/Berlin";

describe("eventDayLabel counts whole local days from today", () => {
  const cases: Array<[string, string, string, string | null]> = [
    // [now, entry, expected English text, colour]
    ["2026-12-16T10:00:00Z", "2026-12-16T22:59:59Z", "Today", "error"],
    // 23:00 UTC is already the next day in Berlin.
    ["2026-12-16T10:00:00Z", "2026-12-16T23:00:00Z", "Tomorrow", "warning"],
    ["2026-12-16T22:59:00Z", "2026-12-18T00:00:00Z", "The day after tomorrow", "primary"],
    ["2026-12-16T10:00:00Z", "2026-12-19T10:00:00Z", "In 3 days", "primary"],
    ["2026-12-16T10:00:00Z", "2026-12-22T10:00:00Z", "In 6 days", "primary"],
    ["2026-12-16T10:00:00Z", "2026-12-23T10:00:00Z", "In 1 week", "primary"],
    ["2026-12-16T10:00:00Z", "2027-01-12T10:00:00Z", "In 3 weeks", "primary"],
    ["2026-12-16T10:00:00Z", "2027-01-13T10:00:00Z", "In 1 month", "primary"],
    ["2026-12-16T10:00:00Z", "2027-12-15T10:00:00Z", "In 12 months", "primary"],
    ["2026-12-16T10:00:00Z", "2027-12-16T10:00:00Z", "In 1 year", "primary"],
    ["2026-12-16T10:00:00Z", "2029-12-14T10:00:00Z", "In 2 years", "primary"],
    // Spring forward: 29 March 2026 has 23 hours.
    ["2026-03-28T22:30:00Z", "2026-03-29T21:30:00Z", "Tomorrow", "warning"],
    // Fall back: 25 October 2026 has 25 hours; its last minute is still today.
    ["2026-10-24T22:30:00Z", "2026-10-25T22:59:00Z", "Today", "error"],
    ["2026-10-24T22:30:00Z", "2026-10-25T23:00:00Z", "Tomorrow", "warning"],
  ];
  const t = createCatalogue("en").t;
  it.each(cases)("%s -> %s", (now, at, text, color) => {
    const label = eventDayLabel(at, new Date(now), kBerlin);
    expect(label && { text: dayLabelText(label, t), color: label.color }).toEqual({ text, color });
  });

  it("gives no label to past days and to moments that are not dates", () => {
    const now = Date.parse("2026-12-16T10:00:00Z");
    expect(eventDayLabel("2026-12-15T22:59:59Z", now, kBerlin)).toBeNull();
    expect(eventDayLabel("not a date", now, kBerlin)).toBeNull();
    expect(eventDayLabel(Number.NaN, now, kBerlin)).toBeNull();
  });

  it("counts in the viewer's zone", () => {
    const now = Date.parse("2026-12-16T20:00:00Z");
    const at = "2026-12-17T02:00:00Z";
    expect(eventDayLabel(at, now, "Asia/Kathmandu")?.key).toBe("sec.events.rel.today");
    expect(eventDayLabel(at, now, "UTC")?.key).toBe("sec.events.rel.tomorrow");
  });
});

describe("day label texts in every language", () => {
  const cases: Array<["ru" | "en" | "es", string, string]> = [
    ["ru", "2026-12-21T10:00:00Z", "Через 5 дней"],
    ["ru", "2027-01-08T10:00:00Z", "Через 3 недели"],
    ["ru", "2027-02-20T10:00:00Z", "Через 2 месяца"],
    ["ru", "2032-12-16T10:00:00Z", "Через 6 лет"],
    ["es", "2026-12-17T10:00:00Z", "Mañana"],
    ["es", "2027-12-20T10:00:00Z", "Dentro de 1 año"],
  ];
  it.each(cases)("%s %s", (lang, at, text) => {
    const label = eventDayLabel(at, Date.parse("2026-12-16T10:00:00Z"), kBerlin);
    expect(label && dayLabelText(label, createCatalogue(lang).t)).toBe(text);
  });
});
