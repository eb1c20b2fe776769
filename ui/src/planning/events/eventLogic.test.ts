// @vitest-environment jsdom
import { describe, expect, it } from "vitest";
import { createCatalogue } from "../../foundation/i18n/i18n";
import { occurrenceActions } from "./eventActions";
import { shapeList } from "./eventListing";
import type { EventEntry } from "./eventsApi";
import { shownView, viewOf, type EventView } from "./eventView";
import { entryIndexOf, firstScrollTime, gridEventOf, gridHeight } from "./gridEntries";
import { occurrenceWindow } from "./occurrenceWindow";
import { shiftText, shiftTip } from "./shiftText";

const t = createCatalogue("en").t;

const entry = (day: string, start: number, patch: Partial<EventEntry> = {}): EventEntry => ({
  kind: "event",
  id: `e${start}`,
  occKey: `e${start}`,
  title: `at ${start}`,
  start,
  end: null,
  allDay: false,
  day,
  recurring: false,
  cancelled: false,
  ext: false,
  level: "owner",
  editable: true,
  location: null,
  calendars: [],
  version: 1,
  shift: 0,
  zoneTime: "10:00",
  zone: "Europe/Berlin",
  ...patch,
});

describe("the events list's shape", () => {
  // Five entries over three days; the horizon falls after the third.
  const entries = [
    entry("2027-03-01", 100),
    entry("2027-03-01", 200),
    entry("2027-03-02", 300),
    entry("2027-03-05", 400),
    entry("2027-03-05", 500),
  ];
  const horizon = 300;

  it.each([
    ["up to the horizon, the rest counted", { loadAll: false, searching: false, rows: 24 }, [[100, 200], [300]], 2, 0],
    ["everything after Load all", { loadAll: true, searching: false, rows: 24 }, [[100, 200], [300], [400, 500]], 0, 0],
    ["everything while searching", { loadAll: false, searching: true, rows: 24 }, [[100, 200], [300], [400, 500]], 0, 0],
    ["one page, the next ones waiting", { loadAll: true, searching: false, rows: 2 }, [[100, 200]], 0, 3],
    [
      "a page that cuts a day keeps the day's header once",
      { loadAll: true, searching: false, rows: 4 },
      [[100, 200], [300], [400]],
      0,
      1,
    ],
  ])("%s", (_, options, days, beyond, waiting) => {
    const shape = shapeList(entries, { horizon, ...options });
    expect(shape.days.map((d) => d.entries.map((e) => e.start))).toEqual(days);
    expect(shape.days.map((d) => d.day)).toEqual([...new Set(shape.days.map((d) => d.day))]);
    expect([shape.beyond, shape.waiting]).toEqual([beyond, waiting]);
  });
});

describe("the clock-change mark", () => {
  it.each([
    [0, null],
    [60, "+1 h"],
    [-60, "−1 h"],
    [-30, "−30 min"],
    [90, "+90 min"],
    [120, "+2 h"],
  ])("a shift of %i minutes reads %j", (shift, text) => {
    expect(shiftText(shift, t)).toBe(text);
  });

  it("explains the time in the event's zone and which way the viewer's clock goes", () => {
    expect(shiftTip(60, "09:00", "Europe/Berlin", t)).toBe(
      "Clock change: in the event's time zone it is still 09:00 (Europe/Berlin). For you it is 1 h later on this day than now.",
    );
    expect(shiftTip(-30, "09:00", "Australia/Lord_Howe", t)).toContain("30 min earlier");
  });
});

describe("the view drawn", () => {
  const wide = { width: 1200, navFolded: false, searching: false };
  it.each<[string, EventView, Partial<typeof wide>, EventView]>([
    ["the chosen one on a wide screen", "week", {}, "week"],
    ["three days for a week on a narrow screen", "week", { width: 539 }, "days3"],
    ["three days for a month with the navigation folded", "month", { navFolded: true }, "days3"],
    ["three days for a work week on a narrow screen", "work5", { width: 400 }, "days3"],
    ["a day stays a day on a narrow screen", "day", { width: 400 }, "day"],
    ["the list while searching", "month", { searching: true }, "list"],
    ["a width of exactly 540 is wide enough", "week", { width: 540 }, "week"],
  ])("%s", (_, chosen, conditions, drawn) => {
    expect(shownView(chosen, { ...wide, ...conditions })).toBe(drawn);
  });

  it("reads an unknown preference as the list", () => {
    expect([viewOf("month"), viewOf("year"), viewOf(undefined)]).toEqual(["month", "list", "list"]);
  });
});

describe("the occurrence menu's entries", () => {
  it.each([
    ["a later meeting", { day: "2027-03-09", cancelled: false }, ["edit", "editFollowing", "cancel", "cancelFollowing"]],
    ["the first rule's day", { day: "2027-03-02", cancelled: false }, ["edit", "cancel"]],
    ["a cancelled later meeting", { day: "2027-03-09", cancelled: true }, ["restore", "editFollowing", "cancelFollowing"]],
    ["a cancelled meeting on the first rule's day", { day: "2027-03-02", cancelled: true }, ["restore"]],
  ])("%s", (_, occurrence, actions) => {
    expect(occurrenceActions(occurrence, "2027-03-02")).toEqual(actions);
  });
});

describe("the grid's entries", () => {
  const grid = {
    id: "e1",
    occKey: "e1#2027-03-02T09:00:00.000Z",
    title: "Team sync",
    start: 1000,
    end: 4600,
    allDay: false,
    recurring: true,
    cancelled: false,
    past: false,
    task: false,
    bday: false,
    overdue: false,
    level: "owner" as const,
    editable: true,
    ext: false,
    order: 1 as const,
  };

  it.each([
    ["an event the viewer may change", {}, true],
    ["one they may only read", { editable: false, level: "reader" as const }, false],
    ["a birthday", { bday: true, order: 0 as const }, false],
    ["an event of a subscribed calendar", { ext: true }, false],
  ])("drags %s: %s", (_, patch, draggable) => {
    expect(gridEventOf({ ...grid, ...patch }, 0).editable).toBe(draggable);
  });

  it("keeps each meeting apart by its key and carries the order keys", () => {
    const event = gridEventOf({ ...grid, cancelled: true }, 7);
    expect(event.id).toBe("e1|e1#2027-03-02T09:00:00.000Z");
    expect(event.extendedProps).toMatchObject({ order: 1, duration: 3600 });
    expect(event.className.split(" ")).toContain("kv-cancelled");
    const drawn = document.createElement("div");
    drawn.className = `x ${event.className}`;
    expect(entryIndexOf(drawn)).toBe(7);
    expect(entryIndexOf(document.createElement("div"))).toBe(-1);
  });

  it.each([
    ["month", 900, "auto"],
    ["week", 900, 640],
    ["week", 500, 420],
    ["day", 1400, 760],
  ] as const)("%s in a window %i high is %j high", (view, height, expected) => {
    expect(gridHeight(view, height)).toBe(expected);
  });

  it.each([
    [0, "00:00:00"],
    [1, "00:00:00"],
    [14, "13:00:00"],
  ])("at %i o'clock the time grid opens at %s", (hour, time) => {
    expect(firstScrollTime(hour)).toBe(time);
  });
});

describe("the meetings the card lists", () => {
  const day = 86_400_000;
  const now = 100 * day;
  // Sixty daily meetings of an hour, the first twenty over by now; the 21st is under way.
  const meetings = Array.from({ length: 60 }, (_, i) => ({
    occKey: `e#${i}`,
    day: `d${i}`,
    start: (80 + i) * day + 0.5 * day,
    end: (80 + i) * day + 0.5 * day + 3_600_000,
    allDay: false,
    cancelled: false,
    changed: false,
    title: "Daily",
    location: null,
    shift: 0,
    zoneTime: "12:00",
  }));
  const listed = (pages: number, withEarlier: boolean, list = meetings) => {
    const w = occurrenceWindow(list, now + 0.5 * day + 60_000, pages, withEarlier);
    return [w.shown[0]?.day, w.shown.length, w.earlier, w.later];
  };

  it.each([
    ["opens at the meeting under way, one page", 1, false, ["d20", 24, 20, 16]],
    ["a second page shows the rest", 2, false, ["d20", 40, 20, 0]],
    ["the earlier ones on request", 1, true, ["d0", 44, 0, 16]],
  ] as const)("%s", (_, pages, withEarlier, expected) => {
    expect(listed(pages, withEarlier)).toEqual(expected);
  });

  it("shows the earlier ones only on request when every meeting is over", () => {
    const over = meetings.slice(0, 10);
    expect(listed(1, false, over)).toEqual([undefined, 0, 10, 0]);
    expect(listed(1, true, over)).toEqual(["d0", 10, 0, 0]);
  });
});
