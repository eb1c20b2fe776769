import { describe, expect, it } from "vitest";
import { makeFormatters, relativeUnit, type LocaleSettings } from "./dateFormat";

// 2026-03-05 14:07 UTC: day, month and hour all differ, so any mix-up shows.
const kAt = "2026-03-05T14:07:00.000Z";
const utc = (over: Partial<LocaleSettings>): LocaleSettings => ({ lang: "en", zone: "UTC", clock: "24", order: "auto", ...over });

describe("fmtDate with a date order", () => {
  const cases: Array<[string, Partial<LocaleSettings>, Intl.DateTimeFormatOptions | undefined, string]> = [
    ["auto keeps the locale's own form", { order: "auto" }, { day: "numeric", month: "numeric", year: "numeric" }, "3/5/2026"],
    ["dmy numeric joins with dots", { order: "dmy" }, { day: "2-digit", month: "2-digit", year: "numeric" }, "05.03.2026"],
    [
      "mdy numeric joins with slashes",
      { order: "mdy", lang: "ru" },
      { day: "2-digit", month: "2-digit", year: "numeric" },
      "03/05/2026",
    ],
    [
      "ymd numeric joins with hyphens",
      { order: "ymd", lang: "es" },
      { day: "2-digit", month: "2-digit", year: "numeric" },
      "2026-03-05",
    ],
    [
      "dmy with a word month joins with spaces",
      { order: "dmy" },
      { day: "numeric", month: "long", year: "numeric" },
      "5 March 2026",
    ],
    [
      "mdy with a word month puts a comma before the year",
      { order: "mdy", lang: "es" },
      { day: "numeric", month: "long", year: "numeric" },
      "marzo 5, 2026",
    ],
    ["ymd with a word month", { order: "ymd" }, { day: "numeric", month: "short", year: "numeric" }, "2026 Mar 5"],
    ["fewer than two date parts stay as formatted", { order: "ymd" }, { month: "long" }, "March"],
  ];
  it.each(cases)("%s", (_name, over, options, expected) => {
    expect(makeFormatters(utc(over)).fmtDate(kAt, options)).toBe(expected);
  });

  it("keeps the text around the date, such as the time", () => {
    const f = makeFormatters(utc({ order: "ymd" }));
    expect(f.fmtDateTime(kAt, { day: "2-digit", month: "2-digit", year: "numeric", hour: "2-digit", minute: "2-digit" })).toBe(
      "2026-03-05, 14:07",
    );
  });

  it("keeps a leading weekday in front of the rebuilt date", () => {
    const f = makeFormatters(utc({ order: "dmy" }));
    expect(f.fmtDate(kAt, { weekday: "short", day: "numeric", month: "short", year: "numeric" })).toBe("Thu, 5 Mar 2026");
  });
});

describe("fmtTime", () => {
  const cases: Array<[string, Partial<LocaleSettings>, string]> = [
    ["24-hour clock", { clock: "24" }, "14:07"],
    ["12-hour clock", { clock: "12" }, "02:07 PM"],
    ["the chosen zone, not the device's", { zone: "Asia/Tokyo", clock: "24" }, "23:07"],
    ["the locale's own clock", { clock: "auto", lang: "ru" }, "14:07"],
  ];
  it.each(cases)("%s", (_name, over, expected) => {
    expect(
      makeFormatters(utc(over))
        .fmtTime(kAt)
        .replace(/\u202f/g, " "),
    ).toBe(expected);
  });

  it("answers an empty text for an invalid instant", () => {
    expect(makeFormatters(utc({})).fmtTime("not a date")).toBe("");
  });

  it("crosses the date line with the zone", () => {
    const f = makeFormatters(utc({ zone: "Pacific/Kiritimati", order: "ymd" }));
    expect(f.fmtDate("2026-03-05T20:00:00Z", { day: "2-digit", month: "2-digit", year: "numeric" })).toBe("2026-03-06");
  });
});

describe("relative time", () => {
  const kMin = 60;
  const kDay = 86400;
  const units: Array<[number, [number, string]]> = [
    [30, [0, "second"]],
    [-59, [0, "second"]],
    [90, [2, "minute"]],
    [-45 * kMin, [-45, "minute"]],
    [3 * 3600, [3, "hour"]],
    [-1.5 * kDay, [-2, "day"]],
    [29 * kDay, [29, "day"]],
    [45 * kDay, [2, "month"]],
    [364 * kDay, [12, "month"]],
    [-800 * kDay, [-2, "year"]],
  ];
  it.each(units)("%i seconds", (seconds, expected) => {
    expect(relativeUnit(seconds)).toEqual(expected);
  });

  it("words the difference in the locale, with words where the locale has them", () => {
    const now = Date.parse(kAt);
    const cases: Array<[string, number, string]> = [
      ["en", 10_000, "now"],
      ["en", -5 * 60_000, "5 min. ago"],
      ["en", kDay * 1000, "tomorrow"],
      ["ru", -kDay * 1000, "вчера"],
      ["es", 3 * 3600_000, "dentro de 3 h"],
    ];
    for (const [lang, delta, expected] of cases) {
      expect(makeFormatters(utc({ lang })).fmtRelative(now + delta, now), `${lang} ${delta}`).toBe(expected);
    }
  });
});
