import { describe, expect, it } from "vitest";
import type { TaskWhen } from "../../bridge/engineApi";
import { canRepeat, dayOf, dueMinDay, intervalOf, localInstant, repeatToSave, untilMinDay, withStartDay } from "./whenRules";

const when = (patch: Partial<TaskWhen>): TaskWhen => ({
  timed: false,
  startD: "",
  dueD: "",
  startT: "09:00",
  dueT: "18:00",
  tz: "Europe/Madrid",
  ...patch,
});

describe("choosing a start day", () => {
  const cases: Array<{ name: string; before: Partial<TaskWhen>; start: string; due: string; dueT: string }> = [
    { name: "without a due: the due follows", before: {}, start: "2027-01-05", due: "2027-01-05", dueT: "18:00" },
    {
      name: "before the due: the due stays",
      before: { dueD: "2027-01-09" },
      start: "2027-01-05",
      due: "2027-01-09",
      dueT: "18:00",
    },
    {
      name: "on the due day: the due stays",
      before: { dueD: "2027-01-05" },
      start: "2027-01-05",
      due: "2027-01-05",
      dueT: "18:00",
    },
    {
      name: "after the due: the due moves to it",
      before: { dueD: "2027-01-02" },
      start: "2027-01-05",
      due: "2027-01-05",
      dueT: "18:00",
    },
    {
      name: "after the due, timed: the due time too",
      before: { dueD: "2027-01-02", timed: true, startT: "07:30" },
      start: "2027-01-05",
      due: "2027-01-05",
      dueT: "07:30",
    },
    {
      name: "cleared: the due stays",
      before: { startD: "2027-01-01", dueD: "2027-01-02" },
      start: "",
      due: "2027-01-02",
      dueT: "18:00",
    },
  ];
  it.each(cases)("$name", ({ before, start, due, dueT }) => {
    const next = withStartDay(when(before), start);
    expect(next.startD).toBe(start);
    expect(next.dueD).toBe(due);
    expect(next.dueT).toBe(dueT);
  });
});

describe("the pickers' bounds and the repeat", () => {
  it("offers no due before the start and no last repeat before the due", () => {
    expect(dueMinDay(when({ startD: "2027-01-05" }))).toBe("2027-01-05");
    expect(dueMinDay(when({}))).toBeNull();
    expect(untilMinDay(when({ dueD: "2027-02-01" }))).toBe("2027-02-01");
    expect(untilMinDay(when({}))).toBeNull();
  });

  it("repeats only with a due day, and saves no repeat without one", () => {
    const monthly = { freq: "monthly" as const, interval: 1, until: "" };
    expect(canRepeat(when({ dueD: "2027-01-01" }))).toBe(true);
    expect(canRepeat(when({ startD: "2027-01-01" }))).toBe(false);
    expect(repeatToSave(when({}), monthly).freq).toBe("none");
    expect(repeatToSave(when({ dueD: "2027-01-01" }), monthly)).toEqual(monthly);
  });

  it.each([
    ["3", 3],
    ["1", 1],
    ["0", 1],
    ["-2", 1],
    ["1.5", 1],
    ["", 1],
  ])("an interval typed as %j is %s", (text, n) => expect(intervalOf(text)).toBe(n));

  it("reads days and times on the device's calendar", () => {
    expect(localInstant("2027-01-01", "09:00")).toBe(new Date(2027, 0, 1, 9, 0).toISOString());
    expect(localInstant("", "09:00")).toBeNull();
    expect(localInstant("2027-01-01", "9")).toBeNull();
    expect(dayOf(new Date(2027, 11, 31, 23, 59))).toBe("2027-12-31");
    expect(dayOf(null)).toBe("");
    expect(dayOf(new Date(Number.NaN))).toBe("");
  });
});
