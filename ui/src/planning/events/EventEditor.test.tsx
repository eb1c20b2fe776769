// @vitest-environment jsdom
import { cleanup, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { LocaleProvider } from "../../foundation/LocaleProvider";
import { prefsStore } from "../../foundation/prefs";
import { DialogLayer } from "../../shell/dialogLayer";
import { ScriptedHost } from "../../testing/scriptedHost";
import EventEditor from "./EventEditor";
import type { EventForm, EventSaveArgs } from "./eventsApi";
import "./registerEvent";

let host: ScriptedHost;

const kForm: EventForm = {
  id: "e1",
  version: 4,
  title: "Team sync",
  allDay: false,
  when: { startD: "2027-03-02", endD: "2027-03-02", startT: "10:00", endT: "11:00", tz: "Europe/Berlin" },
  repeat: { freq: "weekly", interval: 1, until: "" },
  rrule: "FREQ=WEEKLY",
  rule: { key: "misc.recurrence.everyWeek", count: 1, until: null },
  rules: 1,
  location: "",
  status: "confirmed",
  description: null,
  ext: false,
  editable: true,
  calendars: [],
};

beforeEach(() => {
  prefsStore.state.set({ ready: true, data: { "i18n.lang": "en" } });
  host = new ScriptedHost({
    "prefs.environment": null,
    "events.form": kForm,
    "events.card": { next: null, occurrences: [], firstRuleDay: "2027-03-02" },
    "time.zones": { viewer: "Europe/Berlin", device: "Europe/Berlin", zones: [{ name: "Europe/Berlin", gmtLabel: "GMT+1" }] },
    "time.wallClock": "10:00",
  }).install();
});

afterEach(() => {
  cleanup();
  delete window.korvalenIpc;
});

const draw = () =>
  render(
    <LocaleProvider signedIn={true}>
      <EventEditor itemId="e1" version={4} stale={false} onLiveTitle={() => {}} />
      <DialogLayer />
    </LocaleProvider>,
  );

describe("the event card", () => {
  it("asks before changing the series and sends the save again confirmed, with the version it read", async () => {
    host.answers["events.save"] = (args: unknown) =>
      (args as EventSaveArgs).confirm
        ? { id: "e1", version: 5 }
        : { ask: "series", pastFrom: null, dropped: [{ day: "2027-03-09", cancelled: false }] };
    draw();
    const card = await screen.findByTestId("event-card");
    expect(within(card).getByTestId("event-rule").textContent).toBe("Weekly");
    fireEvent.change(within(card).getByLabelText("Location"), { target: { value: "Room 4" } });
    fireEvent.click(within(card).getByRole("button", { name: "Save" }));
    const dialog = await screen.findByRole("dialog", { name: "Change all repeats?" });
    expect(within(dialog).getByText("Tue, Mar 9 — moved")).toBeTruthy();
    fireEvent.click(within(dialog).getByRole("button", { name: "Change all" }));
    await waitFor(() => expect(host.argsOf("events.save")).toHaveLength(2));
    const [first, second] = host.argsOf("events.save") as EventSaveArgs[];
    expect(first).toMatchObject({ id: "e1", version: 4, location: "Room 4", title: "Team sync", allDay: false });
    expect(first.confirm).toBeUndefined();
    expect(second).toMatchObject({ ...first, confirm: true });
  });

  it("shows an event of a subscribed calendar without fields, its description as text with links", async () => {
    host.answers["events.form"] = {
      ...kForm,
      ext: true,
      editable: false,
      description: "Agenda: https://example.org/a <b>not bold</b>",
    };
    draw();
    await screen.findByTestId("event-read-only");
    expect(screen.queryByRole("button", { name: "Save" })).toBeNull();
    const description = screen.getByTestId("event-description");
    expect(description.querySelector("a")?.getAttribute("href")).toBe("https://example.org/a");
    expect(description.querySelector("b")).toBeNull();
    expect(description.textContent).toContain("<b>not bold</b>");
    // Its meetings are listed without their menu.
    expect(screen.queryByRole("button", { name: "Meeting actions" })).toBeNull();
  });
});
