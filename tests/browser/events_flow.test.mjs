// Events end to end: chromium on `korvalen --serve`, whose engine talks to a real `korvalen-server`
// on loopback, everything in Europe/Berlin. A user creates "Team sync" weekly on Tuesdays at 10:00
// from the events section; in the week grid drags next week's meeting to Wednesday ("Only this
// one"); moves the meetings from the week after on to 11:00 ("Edit this and following"); cancels
// one meeting and restores it; with the server away drags another, and once it is back the move
// arrives — each change read back from the server as a second device would.
// Run inside a private session bus with gnome-keyring (the engine keeps its keys there).
process.env.TZ = "Europe/Berlin";

import { after, before, describe, it } from "node:test";
import assert from "node:assert/strict";
import { mkdirSync } from "node:fs";
import { join } from "node:path";
import { startSignedInApp, stopSignedInApp } from "./support/signed_in_app.mjs";
import { waitInPage } from "./support/wait.mjs";

const kEmail = "events@example.org";
const kPassword = "Abcdef1!";

const stack = {};
let page, backend;
let eventId;

before(async () => {
  await startSignedInApp(stack, {
    folderPrefix: "korvalen-e2e-events-",
    viewport: { width: 1280, height: 900 },
    locale: "en-US",
    user: { email: kEmail, name: "events.user", password: kPassword },
  });
  ({ page, backend } = stack);
});

after(() => stopSignedInApp(stack));

const menu = () => page.getByRole("navigation", { name: "Menu" });
const crumb = () => page.getByTestId("page-crumb");
const card = () => page.getByTestId("event-card");

async function screenshot(name) {
  const folder = process.env.KORVALEN_ARTEFACTS;
  if (!folder) return;
  mkdirSync(folder, { recursive: true });
  await page.screenshot({ path: join(folder, `events-${name}.png`) });
}

/** Waits until nothing is queued; failures of a server that was away are sent again. */
const outboxSettled = () =>
  waitInPage(page, async () => {
    const state = await window.korvalenIpc.invoke("outbox.state", {});
    for (const failed of state.failed)
      await window.korvalenIpc.invoke("outbox.retry", { id: failed.id });
    return state.sending === 0 && state.failed.length === 0;
  });

const pad = (n) => String(n).padStart(2, "0");
const dayOf = (date) =>
  `${date.getFullYear()}-${pad(date.getMonth() + 1)}-${pad(date.getDate())}`;
/** The local day `days` after `day`. */
function plusDays(day, days) {
  const [y, m, d] = day.split("-").map(Number);
  return dayOf(new Date(y, m - 1, d + days));
}
/** The instant of a Berlin wall-clock time on `day` (the test runs in that zone). */
function at(day, hour) {
  const [y, m, d] = day.split("-").map(Number);
  return new Date(y, m - 1, d, hour).getTime();
}

// The first Tuesday after today, and the weeks after it.
const today = dayOf(new Date());
const firstTuesday = plusDays(today, (2 - new Date().getDay() + 7) % 7 || 7);
const week = (n) => plusDays(firstTuesday, 7 * n);

/** Types a day into a date picker's field in the en-US order (MM/DD/YYYY), from its month. */
async function typeDay(field, day) {
  const [y, m, d] = day.split("-");
  await field.getByRole("spinbutton", { name: "Month" }).click();
  await page.keyboard.type(`${m}${d}${y}`);
}

async function openEvents() {
  await menu()
    .getByRole("button", { name: /^Events\b/ })
    .click();
  await page.getByRole("main").waitFor();
}

/** The meeting drawn in the time grid on `day`. */
const gridEntry = (day) =>
  page.locator(`[role="cell"][data-date="${day}"] .kv-entry`);

/** Shows the events section's week view at the week holding `day`. */
async function showWeekOf(day) {
  await openEvents();
  await page
    .getByTestId("events-view-switch")
    .getByRole("button", { name: "Week", exact: true })
    .click();
  const column = page.locator(`[role="columnheader"][data-date="${day}"]`);
  for (let step = 0; step < 6 && !(await column.count()); step++) {
    await page.getByRole("button", { name: "Next Week" }).click();
  }
  await column.waitFor();
}

/** Drags the meeting on `from` to the same time on `to`, in the time grid. */
async function dragEntry(from, to) {
  const box = await gridEntry(from).boundingBox();
  const target = await page
    .locator(`[role="columnheader"][data-date="${to}"]`)
    .boundingBox();
  // Held by its middle and moved straight across: the time stays.
  const y = box.y + box.height / 2;
  await page.mouse.move(box.x + 10, y);
  await page.mouse.down();
  await page.mouse.move(box.x + 30, y, { steps: 5 });
  await page.mouse.move(target.x + 30, y, { steps: 10 });
  await page.mouse.up();
  const ask = page.getByRole("dialog", {
    name: "Move only this meeting or this and the following ones?",
  });
  await ask.getByRole("button", { name: "Only this one" }).click();
  await ask.waitFor({ state: "hidden" });
  await gridEntry(to).waitFor();
}

/** The event and its exceptions as another device reads them from the server. */
async function stored() {
  const { access_token: token } = await backend.auth.signIn(kEmail, kPassword);
  const card = await backend.rest.rpc(token, "get_card", { p_id: eventId });
  const exceptions = await backend.rest.rpc(token, "list_event_exceptions", {
    p_items: [eventId],
  });
  return { details: card.details, exceptions };
}

const exceptionOf = (exceptions, day) => exceptions.find((e) => e.day === day);

/** The card's row of the meeting on `day`, and its menu. */
const meeting = (day) => card().locator(`[data-occ-day="${day}"]`);
async function meetingMenu(day, entry) {
  await meeting(day).getByRole("button", { name: "Meeting actions" }).click();
  await page
    .getByTestId("occurrence-menu")
    .getByRole("menuitem", { name: entry })
    .click();
}

describe("events", () => {
  it("creates Team sync weekly on Tuesdays at 10:00 in Berlin and lists it", async () => {
    await openEvents();
    await page.getByTestId("section-add").click();
    const dialog = page.getByRole("dialog");
    await dialog.getByRole("button", { name: "Events", exact: true }).click();
    await dialog.getByRole("heading", { name: "New event" }).waitFor();
    await dialog.getByLabel("Title").fill("Team sync");
    await typeDay(
      dialog.getByRole("group", { name: "Start", exact: true }),
      firstTuesday,
    );
    await dialog.getByLabel("Start time").fill("10:00");
    await dialog.getByLabel("End time").fill("11:00");
    await dialog.getByRole("combobox", { name: "Repeat" }).click();
    await page.getByRole("option", { name: "Weekly" }).click();
    await dialog.getByRole("button", { name: "Create" }).click();
    await crumb().filter({ hasText: "Team sync" }).waitFor();
    eventId = decodeURIComponent(new URL(page.url()).pathname.split("/").pop());
    await card()
      .getByTestId("event-rule")
      .filter({ hasText: "Weekly" })
      .waitFor();
    await outboxSettled();

    const { details } = await stored();
    assert.equal(details.timezone, "Europe/Berlin");
    assert.match(details.rrule, /FREQ=WEEKLY/);
    assert.equal(Date.parse(details.starts_at), at(firstTuesday, 10));
    assert.equal(Date.parse(details.ends_at), at(firstTuesday, 11));

    await openEvents();
    const list = page.getByTestId("events-list");
    await list
      .getByTestId("event-row")
      .filter({ hasText: "Team sync" })
      .first()
      .waitFor();
    await screenshot("list");
  });

  it("drags next week's meeting to Wednesday, only that one", async () => {
    await showWeekOf(week(1));
    await gridEntry(week(1)).waitFor();
    await dragEntry(week(1), plusDays(week(1), 1));
    assert.equal(await gridEntry(week(1)).count(), 0);
    await screenshot("week");
    await outboxSettled();

    const moved = exceptionOf((await stored()).exceptions, week(1));
    assert.ok(moved, "an exception for the moved meeting");
    assert.equal(Date.parse(moved.starts_at), at(plusDays(week(1), 1), 10));
  });

  it("moves the meetings from the week after on to 11:00", async () => {
    await showWeekOf(week(2));
    await gridEntry(week(2)).click();
    await card().waitFor();
    await meetingMenu(week(2), "Edit this and following");
    const edit = page.getByRole("dialog", { name: "Edit this and following" });
    await edit.getByLabel("Start").fill(`${week(2)}T11:00`);
    await edit.getByLabel("End").fill(`${week(2)}T12:00`);
    await edit.getByRole("button", { name: "Save" }).click();
    // The series dialog asks only when the change reaches the past or drops exceptions.
    const series = page.getByRole("dialog", {
      name: "Change this and following?",
    });
    await Promise.race([
      series
        .waitFor()
        .then(() => series.getByRole("button", { name: "Change" }).click()),
      edit.waitFor({ state: "hidden" }),
    ]);
    await meeting(week(3)).filter({ hasText: "11:00" }).waitFor();
    await meeting(firstTuesday).filter({ hasText: "10:00" }).waitFor();
    await screenshot("card");
    await outboxSettled();

    const { details } = await stored();
    assert.ok(
      (details.rules ?? []).some(
        (rule) =>
          rule.from_day === week(2) &&
          Date.parse(rule.starts_at) === at(week(2), 11),
      ),
      `a rule from ${week(2)} at 11:00: ${JSON.stringify(details.rules)}`,
    );
  });

  it("cancels one meeting and restores it", async () => {
    await meetingMenu(week(3), "Cancel this meeting");
    await card()
      .locator(`[data-occ-day="${week(3)}"][data-cancelled]`)
      .waitFor();
    await outboxSettled();
    assert.equal(
      exceptionOf((await stored()).exceptions, week(3))?.cancelled,
      true,
    );

    await meetingMenu(week(3), "Restore this meeting");
    await card()
      .locator(`[data-occ-day="${week(3)}"]:not([data-cancelled])`)
      .waitFor();
    await outboxSettled();
    assert.equal(exceptionOf((await stored()).exceptions, week(3)), undefined);
  });

  it("drags a meeting with the server away, and the move arrives once it is back", async () => {
    await backend.halt();
    await showWeekOf(week(3));
    await gridEntry(week(3)).waitFor();
    await dragEntry(week(3), plusDays(week(3), 2));
    await screenshot("offline");
    await backend.resume();
    await outboxSettled();

    const moved = exceptionOf((await stored()).exceptions, week(3));
    assert.ok(moved, "the move made offline reached the server");
    assert.equal(Date.parse(moved.starts_at), at(plusDays(week(3), 2), 11));
  });
});
