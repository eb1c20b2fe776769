import { describe, expect, it } from "vitest";
import { createCatalogue } from "../foundation/i18n/i18n";
import { type RuleDescription, ruleText } from "./ruleText";

describe("ruleText writes the card's repeat rule", () => {
  const cases: Array<["ru" | "en" | "es", RuleDescription, string]> = [
    ["en", { key: "misc.recurrence.everyDay", count: 1 }, "Daily"],
    ["en", { key: "misc.recurrence.everyWeek", count: 2, until: "31.01.2027" }, "Every 2 weeks until 31.01.2027"],
    ["en", { key: "misc.recurrence.everyMonth", count: 3, until: null }, "Every 3 months"],
    ["en", { key: "misc.recurrence.everyYear", count: 1, until: "01.03.2030" }, "Yearly until 01.03.2030"],
    ["ru", { key: "misc.recurrence.everyDay", count: 5 }, "Каждые 5 дней"],
    // One takes the plain word in every language; 21 keeps the counted form of "one".
    ["ru", { key: "misc.recurrence.everyDay", count: 1 }, "Ежедневно"],
    ["ru", { key: "misc.recurrence.everyWeek", count: 1 }, "Еженедельно"],
    ["ru", { key: "misc.recurrence.everyMonth", count: 1, until: "31.01.2027" }, "Ежемесячно до 31.01.2027"],
    ["ru", { key: "misc.recurrence.everyYear", count: 1 }, "Ежегодно"],
    ["ru", { key: "misc.recurrence.everyDay", count: 21 }, "Каждый 21 день"],
    ["en", { key: "misc.recurrence.everyWeek", count: 1 }, "Weekly"],
    ["ru", { key: "misc.recurrence.everyWeek", count: 2, until: "31.01.2027" }, "Каждые 2 недели до 31.01.2027"],
    ["es", { key: "misc.recurrence.everyMonth", count: 1 }, "Cada mes"],
    ["es", { key: "misc.recurrence.everyYear", count: 4, until: "05.05.2031" }, "Cada 4 años hasta el 05.05.2031"],
    // An interval that is not a whole number of at least one reads as 1, never as raw data.
    ["en", { key: "misc.recurrence.everyDay", count: 0 }, "Daily"],
  ];
  it.each(cases)("%s %j", (lang, description, text) => {
    expect(ruleText(description, createCatalogue(lang).t)).toBe(text);
  });

  it("says nothing for an event that does not repeat or a frequency without words", () => {
    const t = createCatalogue("en").t;
    expect(ruleText(null, t)).toBeNull();
    expect(ruleText(undefined, t)).toBeNull();
    expect(ruleText({ key: "misc.recurrence.everyHour", count: 1 }, t)).toBeNull();
  });
});
