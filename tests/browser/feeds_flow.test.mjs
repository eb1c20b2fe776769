// A subscribed calendar end to end: chromium on `korvalen --serve`, whose engine talks to a real
// `korvalen-server` on loopback, which fetches someone else's calendar from a small HTTP server of
// the test (admitted with the server's test setting for loopback feeds). A user creates a calendar
// from a link alone: it is named by the link and waits for its first update while the calendar's
// server holds the answer; once it answers, the card tells when it was updated and how many events
// came, and the events show, read-only. "Replace link" checks a new link first (the same calendar:
// its events match) and replaces the old one; the event the new link adds arrives.
// Screenshots land in KORVALEN_ARTEFACTS.
// Run inside a private session bus with gnome-keyring (the engine keeps its keys there).
import { after, before, describe, it } from "node:test";
import assert from "node:assert/strict";
import { mkdirSync } from "node:fs";
import { join } from "node:path";
import { icalendar, startCalendarServer } from "./support/calendar_server.mjs";
import { startSignedInApp, stopSignedInApp } from "./support/signed_in_app.mjs";
import { waitInPage } from "./support/wait.mjs";

const kArtefacts =
  process.env.KORVALEN_ARTEFACTS ?? join(process.cwd(), "artefacts");
// The feed is fetched by the server's scheduler and the card polls every 5 s: allow a few rounds.
const kFeedWait = { timeout: 60_000 };

let page, calendars;
const stack = {};

/** Noon UTC `days` from now, plus `hours`. */
function soon(days, hours = 0) {
  const d = new Date();
  d.setUTCDate(d.getUTCDate() + days);
  d.setUTCHours(12 + hours, 0, 0, 0);
  return d;
}

const kStandup = {
  uid: "standup@team.example.org",
  title: "Standup",
  start: soon(1),
  minutes: 15,
};
const kRetro = {
  uid: "retro@team.example.org",
  title: "Retro",
  start: soon(2),
  minutes: 60,
};
const kPlanning = {
  uid: "planning@team.example.org",
  title: "Planning",
  start: soon(3),
  minutes: 90,
};

before(async () => {
  calendars = await startCalendarServer();
  calendars.publish("/team.ics", icalendar("Team", [kStandup, kRetro]));
  calendars.publish(
    "/team-moved.ics",
    icalendar("Team", [kStandup, kRetro, kPlanning]),
  );
  calendars.hold("/team.ics");
  ({ page } = await startSignedInApp(stack, {
    folderPrefix: "korvalen-e2e-feeds-",
    viewport: { width: 1280, height: 1000 },
    locale: "en-US",
    backendArgs: ["--feed-test-allow", calendars.address],
    user: {
      email: "feeds@example.org",
      name: "feeds.user",
      password: "Abcdef1!",
    },
  }));
  mkdirSync(kArtefacts, { recursive: true });
});

after(async () => {
  await stopSignedInApp(stack);
  await calendars?.stop();
});

const card = () => page.getByTestId("item-card");
const panel = () => page.getByTestId("feed-panel");
const state = () => panel().getByTestId("feed-state");
const crumb = () => page.getByTestId("page-crumb");
const screenshot = (name) =>
  page.screenshot({ path: join(kArtefacts, `feeds-${name}.png`) });
/** Waits until a closed dialog has taken its history entry away again. */
const dialogGone = () => waitInPage(page, () => !history.state?.overlay);

describe("a subscribed calendar", () => {
  it("is created from a link alone, named by it, and waits for its first update", async () => {
    await page
      .getByRole("navigation", { name: "Menu" })
      .getByRole("button", { name: "Events" })
      .click();
    await page.getByTestId("section-add").click();
    const dialog = page.getByRole("dialog");
    await dialog.getByRole("button", { name: "Calendar" }).click();
    const create = dialog.getByRole("button", { name: "Create" });
    assert.equal(await create.isDisabled(), true, "nothing to create from yet");
    await dialog
      .getByLabel("Subscription link (optional)")
      .fill(calendars.url("/team.ics"));
    await create.click();
    await crumb()
      .filter({ hasText: calendars.url("/team.ics") })
      .waitFor();
    await dialogGone();

    await panel()
      .getByText("Subscription to someone else's calendar — read-only")
      .waitFor();
    await panel()
      .getByTestId("feed-url")
      .filter({ hasText: calendars.url("/team.ics") })
      .waitFor();
    await state()
      .filter({ hasText: "Waiting for the first update…" })
      .waitFor();
    await screenshot("waiting");
  });

  it("shows when it was updated and how many events came once the calendar answers; the events are read-only", async () => {
    calendars.release("/team.ics");
    await state()
      .filter({ hasText: /^Updated .+ · events: 2$/ })
      .waitFor(kFeedWait);
    await card().getByText("Standup", { exact: true }).waitFor(kFeedWait);
    await card().getByText("Retro", { exact: true }).waitFor();
    await screenshot("updated");

    await card().getByText("Standup", { exact: true }).click();
    await crumb().filter({ hasText: "Standup" }).waitFor();
    await card().waitFor();
    assert.equal(
      await card().getByRole("button", { name: "Edit" }).count(),
      0,
      "an outside event cannot be edited",
    );
    await page.goBack();
    await panel().waitFor();
  });

  it("replaces the link after checking that it is the same calendar, and the new link's events arrive", async () => {
    await panel().getByRole("button", { name: "Replace link" }).click();
    const dialog = page.getByRole("dialog");
    await dialog.getByText(`Now: ${calendars.url("/team.ics")}`).waitFor();
    const replace = dialog.getByRole("button", {
      name: "Replace",
      exact: true,
    });
    assert.equal(await replace.isDisabled(), true, "Replace waits for a check");
    await dialog
      .getByLabel("New link (https:// or webcal://)")
      .fill(calendars.url("/team-moved.ics"));
    await dialog.getByRole("button", { name: "Check" }).click();
    await dialog
      .getByTestId("feed-check")
      .filter({
        hasText:
          "Looks like the same calendar: 2 of 2 events match. Their comments will be kept.",
      })
      .waitFor();
    await dialog.getByText("Name in the feed: “Team”.").waitFor();
    assert.equal(
      await replace.isEnabled(),
      true,
      "a check that worked opens Replace",
    );
    // Let the button's colour change end before the picture.
    await page.waitForTimeout(400);
    await screenshot("replace");
    await replace.click();
    await dialog.waitFor({ state: "hidden" });
    await dialogGone();
    await panel()
      .getByTestId("feed-url")
      .filter({ hasText: calendars.url("/team-moved.ics") })
      .waitFor();

    await panel().getByRole("button", { name: "Update now" }).click();
    await page.getByText("Updating — it'll be here in a few seconds").waitFor();
    await state()
      .filter({ hasText: /^Updated .+ · events: 3$/ })
      .waitFor(kFeedWait);
    await card().getByText("Planning", { exact: true }).waitFor(kFeedWait);
    assert.ok(calendars.fetched().includes("/team-moved.ics"));
    await screenshot("replaced");
  });
});
