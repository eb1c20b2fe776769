// @vitest-environment jsdom
import { cleanup, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { LocaleProvider } from "../../foundation/LocaleProvider";
import { prefsStore } from "../../foundation/prefs";
import { DialogLayer } from "../../shell/dialogLayer";
import { ScriptedHost } from "../../testing/scriptedHost";
import { dropEntry } from "./eventActions";
import { EventList } from "./EventList";
import { EventOccurrences } from "./EventOccurrences";
import type { EventEntry, Occurrence } from "./eventsApi";
import "./registerEvent";

let host: ScriptedHost;

beforeEach(() => {
  prefsStore.state.set({ ready: true, data: { "i18n.lang": "en", "time.zone": "UTC" } });
  host = new ScriptedHost({ "prefs.environment": null }).install();
});

afterEach(() => {
  cleanup();
  delete window.korvalenIpc;
});

const kDayMs = 86_400_000;
const utcDay = (ms: number) => new Date(ms).toISOString().slice(0, 10);
/** Noon (UTC) `days` from today. */
const noonIn = (days: number) => Math.floor(Date.now() / kDayMs) * kDayMs + days * kDayMs + 12 * 3_600_000;

const entry = (start: number, title: string, patch: Partial<EventEntry> = {}): EventEntry => ({
  kind: "event",
  id: title,
  occKey: `${title}#${start}`,
  title,
  start,
  end: start + 3_600_000,
  allDay: false,
  day: utcDay(start),
  recurring: false,
  cancelled: false,
  ext: false,
  level: "owner",
  editable: true,
  location: null,
  calendars: [],
  version: 1,
  shift: 0,
  zoneTime: "12:00",
  zone: "UTC",
  ...patch,
});

const inLocale = (node: React.ReactNode) =>
  render(
    <LocaleProvider signedIn={true}>
      {node}
      <DialogLayer />
    </LocaleProvider>,
  );

describe("the events list", () => {
  it("heads each day with its distance in its colour and holds back what lies past the horizon", async () => {
    host.answers["events.list"] = {
      entries: [
        entry(noonIn(0), "Standup", { location: "Room 4" }),
        entry(noonIn(1), "Dentist", { shift: 60, zoneTime: "11:00", zone: "Europe/Berlin" }),
        entry(noonIn(1) + 600_000, "Pay rent", { kind: "task", overdue: true, missed: 3, due: noonIn(-40), timed: true }),
        entry(noonIn(3), "Review"),
        entry(noonIn(20), "Trip"),
        entry(noonIn(21), "Ana", { kind: "bday", allDay: true, age: 30 }),
      ],
      horizon: noonIn(4),
    };
    inLocale(<EventList search="" all={false} onOpen={() => {}} />);
    await screen.findByText("Standup");
    const headers = screen.getAllByTestId("events-day-header");
    const labels = headers.map((h) => h.querySelector("[data-color]"));
    expect(labels.map((l) => [l?.textContent, l?.getAttribute("data-color")])).toEqual([
      ["Today", "error"],
      ["Tomorrow", "warning"],
      ["In 3 days", "primary"],
    ]);
    const rows = screen.getAllByTestId("event-row");
    expect(rows.map((r) => r.textContent)).toEqual([
      expect.stringContaining("StandupRoom 4"),
      expect.stringContaining("Dentist+1 h"),
      expect.stringContaining("Pay rent +2missed"),
      expect.stringContaining("Review"),
    ]);

    fireEvent.click(screen.getByRole("button", { name: "Load all (2 more)" }));
    await screen.findByText("Ana");
    expect(screen.getAllByTestId("event-row").at(-1)?.textContent).toContain("turns 30");
    expect(screen.getAllByTestId("events-day-header").at(-1)?.textContent).toContain("In 3 weeks");
    expect(screen.queryByRole("button", { name: /Load all/ })).toBeNull();
  });

  it("pages 24 rows at a time before offering what lies past the horizon", async () => {
    const many = Array.from({ length: 30 }, (_, i) => entry(noonIn(0) + i * 60_000, `Slot ${i}`));
    host.answers["events.list"] = { entries: [...many, entry(noonIn(9), "Later")], horizon: noonIn(2) };
    inLocale(<EventList search="" all={false} onOpen={() => {}} />);
    await screen.findByText("Slot 0");
    expect(screen.getAllByTestId("event-row")).toHaveLength(24);
    expect(screen.queryByRole("button", { name: /Load all/ })).toBeNull();
    fireEvent.click(screen.getByRole("button", { name: "6 more" }));
    await screen.findByText("Slot 29");
    fireEvent.click(screen.getByRole("button", { name: "Load all (1 more)" }));
    await screen.findByText("Later");
  });

  it.each([
    ["", false, "No upcoming events"],
    ["", true, "Nothing here yet"],
    ["zzz", false, "Nothing found"],
  ])("search %j, everything %s: an empty list says %j", async (search, all, text) => {
    host.answers["events.list"] = { entries: [], horizon: noonIn(5) };
    inLocale(<EventList search={search} all={all} onOpen={() => {}} />);
    await screen.findByText(text);
    expect(host.argsOf("events.list")).toEqual([{ ...(all && { all }), ...(search && { search }) }]);
  });
});

describe("dropping a meeting of a series", () => {
  const target = { id: "e1", occKey: "e1#2027-03-09T09:00:00.000Z", kind: "event" as const, start: 5, end: 6, allDay: false };

  beforeEach(() => {
    host.answers["events.drop"] = (args: unknown) => {
      const mode = (args as { mode?: string }).mode;
      if (!mode) return { ask: "series" };
      if (mode === "only") return { version: 8 };
      return {
        plan: { split: "2027-03-09" },
        pastFrom: "2027-03-02",
        dropped: [
          { day: "2027-03-16", cancelled: true },
          { day: "2027-03-23", cancelled: false },
        ],
        confirm: true,
      };
    };
    host.answers["events.commit"] = { version: 9 };
    inLocale(null);
  });

  it("moves only this one when asked so", async () => {
    const moved = dropEntry(target);
    const ask = await screen.findByRole("dialog", { name: "Move only this meeting or this and the following ones?" });
    fireEvent.click(within(ask).getByRole("button", { name: "Only this one" }));
    await expect(moved).resolves.toBe(true);
    expect(host.argsOf("events.drop")).toEqual([target, { ...target, mode: "only" }]);
    expect(host.argsOf("events.commit")).toEqual([]);
  });

  it("shows what moving the following ones changes, and commits the plan once confirmed", async () => {
    const moved = dropEntry(target);
    fireEvent.click(within(await screen.findByRole("dialog")).getByRole("button", { name: "This and following" }));
    const series = await screen.findByRole("dialog", { name: "Change this and following?" });
    expect(within(series).getByText("Past meetings will change too — from Tue, Mar 2.")).toBeTruthy();
    expect(
      within(series)
        .getAllByRole("listitem")
        .map((li) => li.textContent),
    ).toEqual(["Tue, Mar 16 — cancelled", "Tue, Mar 23 — moved"]);
    fireEvent.click(within(series).getByRole("button", { name: "Change" }));
    await expect(moved).resolves.toBe(true);
    expect(host.argsOf("events.commit")).toEqual([{ id: "e1", plan: { split: "2027-03-09" } }]);
  });

  it("sends nothing more when the series dialog is cancelled", async () => {
    const moved = dropEntry(target);
    fireEvent.click(within(await screen.findByRole("dialog")).getByRole("button", { name: "This and following" }));
    const series = await screen.findByRole("dialog", { name: "Change this and following?" });
    fireEvent.click(within(series).getByRole("button", { name: "Cancel" }));
    await expect(moved).resolves.toBe(false);
    expect(host.argsOf("events.commit")).toEqual([]);
  });
});

describe("the meetings on the card", () => {
  const occ = (day: string, patch: Partial<Occurrence> = {}): Occurrence => ({
    occKey: `e1#${day}T09:00:00.000Z`,
    day,
    start: Date.parse(`${day}T09:00:00Z`),
    end: Date.parse(`${day}T10:00:00Z`),
    allDay: false,
    cancelled: false,
    changed: false,
    title: "Team sync",
    location: null,
    shift: 0,
    zoneTime: "10:00",
    ...patch,
  });

  const menuFor = async (day: string) => {
    const row = (await screen.findAllByRole("listitem")).find((li) => li.getAttribute("data-occ-day") === day)!;
    fireEvent.click(within(row).getByRole("button", { name: "Meeting actions" }));
    const menu = await screen.findByTestId("occurrence-menu");
    return within(menu)
      .getAllByRole("menuitem")
      .map((item) => item.textContent);
  };

  beforeEach(() => {
    host.answers["events.card"] = {
      next: null,
      occurrences: [
        occ("2027-03-02", { changed: true, location: "Room 4" }),
        occ("2027-03-09", { cancelled: true }),
        occ("2027-03-16", { changed: true, title: "Retro" }),
      ],
      firstRuleDay: "2027-03-02",
    };
    host.answers["events.instance"] = { version: 7 };
    inLocale(<EventOccurrences eventId="e1" editable version={3} zone="Europe/Berlin" title="Team sync" />);
  });

  it("offers the following ones except on the first rule's day, and Restore only for a cancelled one", async () => {
    expect(await menuFor("2027-03-02")).toEqual(["Edit this meeting", "Cancel this meeting"]);
    fireEvent.keyDown(screen.getByTestId("occurrence-menu"), { key: "Escape" });
    await waitFor(() => expect(screen.queryByTestId("occurrence-menu")).toBeNull());
    expect(await menuFor("2027-03-16")).toEqual([
      "Edit this meeting",
      "Edit this and following",
      "Cancel this meeting",
      "Cancel this and following",
    ]);
    fireEvent.keyDown(screen.getByTestId("occurrence-menu"), { key: "Escape" });
    await waitFor(() => expect(screen.queryByTestId("occurrence-menu")).toBeNull());
    expect(await menuFor("2027-03-09")).toEqual(["Restore this meeting", "Edit this and following", "Cancel this and following"]);
  });

  it("names a meeting's own title and place, not the series' title again", async () => {
    const rows = await screen.findAllByRole("listitem");
    expect(rows.map((row) => row.querySelector("p")?.textContent ?? null)).toEqual(["Room 4", null, "Retro"]);
  });

  it("cancels one meeting by its key", async () => {
    await menuFor("2027-03-16");
    fireEvent.click(screen.getByRole("menuitem", { name: "Cancel this meeting" }));
    await waitFor(() =>
      expect(host.argsOf("events.instance")).toEqual([{ id: "e1", occKey: "e1#2027-03-16T09:00:00.000Z", action: "cancel" }]),
    );
  });
});
