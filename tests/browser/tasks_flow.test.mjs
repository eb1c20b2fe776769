// Tasks end to end: chromium on `korvalen --serve`, whose engine talks to a real `korvalen-server`
// on loopback. A user creates "Pay rent" from the task section, due on the 1st at 09:00 in
// America/New_York and repeating monthly, sees its due and the repeat mark in the list, marks this
// month's time done from the row, resets it to the schedule in the card's occurrences, completes a
// task that has a repeating subtask with "Move to trash", and restores it with the status it had.
// Run inside a private session bus with gnome-keyring (the engine keeps its keys there).
import { after, before, describe, it } from "node:test";
import assert from "node:assert/strict";
import { freePort, scratchFolder, startBackend, startServedApp } from "./support/stack.mjs";
import { engineCall, launchChromium, signUpInApp } from "./support/app_user.mjs";
import { waitInPage } from "./support/wait.mjs";

let home, backend, app, browser, page;

before(async () => {
  home = scratchFolder("korvalen-e2e-tasks-");
  const port = await freePort();
  backend = await startBackend({ allowedOrigins: [`http://127.0.0.1:${port}`] });
  app = await startServedApp({ port, backendUrl: backend.url, home: home.path });
  browser = await launchChromium();
  page = await (await browser.newContext({ viewport: { width: 1280, height: 900 }, locale: "en-US" })).newPage();
  page.setDefaultTimeout(15_000);
  await signUpInApp(page, { app, backend, email: "tasks@example.org", name: "tasks.user", password: "Abcdef1!" });
});

after(async () => {
  await browser?.close();
  await app?.stop();
  await backend?.stop();
  home?.remove();
});

const menu = () => page.getByRole("navigation", { name: "Menu" });
const row = (title) => page.getByRole("listitem").filter({ hasText: title });
const crumb = () => page.getByTestId("page-crumb");
/** Waits until a closed dialog has taken its history entry away again. */
const dialogGone = () => waitInPage(page, () => !history.state?.overlay);

async function openTasks() {
  await menu().getByRole("button", { name: /^Tasks\b/ }).click();
  await page.getByRole("main").waitFor();
}

/** Types a day into a date picker's field in the en-US order (MM/DD/YYYY). */
async function typeDay(field, day) {
  const [y, m, d] = day.split("-");
  await field.click();
  await page.keyboard.type(`${m}${d}${y}`);
}

/** The 1st of this month, "YYYY-MM-DD". */
function firstOfThisMonth() {
  const now = new Date();
  return `${now.getFullYear()}-${String(now.getMonth() + 1).padStart(2, "0")}-01`;
}

const today = () => new Date().toISOString().slice(0, 10);

describe("tasks", () => {
  it("creates a monthly task due on the 1st at 09:00 in New York and lists it with its due and repeat mark", async () => {
    await openTasks();
    await page.getByTestId("section-add").click();
    const dialog = page.getByRole("dialog");
    await dialog.getByRole("heading", { name: "New task" }).waitFor();
    await dialog.getByLabel("Title").fill("Pay rent");
    await dialog.getByRole("checkbox", { name: "Set a time" }).check();
    await typeDay(dialog.getByRole("group", { name: "Due" }), firstOfThisMonth());
    await dialog.getByLabel("Due time").fill("09:00");
    await dialog.getByRole("checkbox", { name: "In another time zone" }).check();
    await dialog.getByRole("combobox", { name: "Time zone" }).fill("America/New_York");
    await page.getByRole("option", { name: /^America\/New_York · GMT-[45]$/ }).click();
    await dialog.getByTestId("zone-wall-clock").waitFor();
    await dialog.getByRole("combobox", { name: "Repeat" }).click();
    await page.getByRole("option", { name: "Monthly" }).click();
    await dialog.getByText("indefinitely").waitFor();
    await dialog.getByRole("button", { name: "Create" }).click();
    await crumb().filter({ hasText: "Pay rent" }).waitFor();
    await dialogGone();

    await openTasks();
    await row("Pay rent").getByText(/^(due|since) /).waitFor();
    await row("Pay rent").getByTestId("task-repeat").waitFor();
  });

  it("marks this month's time done from the row and resets it to the schedule in the card's occurrences", async () => {
    await row("Pay rent").getByRole("button", { name: "to do" }).click();
    const statusMenu = page.getByRole("menu");
    await statusMenu.getByText("Status of this time").waitFor();
    await statusMenu.getByRole("menuitem", { name: "completed" }).click();
    await statusMenu.waitFor({ state: "detached" });

    await row("Pay rent").getByText("Pay rent", { exact: true }).click();
    await crumb().filter({ hasText: "Pay rent" }).waitFor();
    await page.getByRole("button", { name: "Occurrences" }).click();
    const occurrences = page.getByRole("list", { name: "Occurrences" });
    const done = occurrences.getByRole("listitem").filter({ hasText: "completed" });
    await done.waitFor();
    await done.getByRole("button", { name: "Actions" }).click();
    await page.getByRole("menuitem", { name: "Reset to schedule" }).click();
    await done.waitFor({ state: "detached" });
  });

  it("completes a task with a repeating subtask into the trash, and restores it with the status it had", async () => {
    const when = { timed: false, startD: "", dueD: today(), startT: "09:00", dueT: "18:00", tz: "UTC" };
    const save = (title, repeat) =>
      engineCall(page, "tasks.save", {
        id: null,
        version: 0,
        base: null,
        title,
        status: "todo",
        priority: null,
        when,
        repeat: { freq: repeat, interval: 1, until: "" },
      });
    const parent = await save("Move house", "none");
    const child = await save("Pack boxes", "daily");
    await engineCall(page, "items.call", { fn: "link", args: { p_from: child.id, p_to: parent.id, p_kind: "belongs_to" } });

    await openTasks();
    await row("Move house").getByRole("button", { name: "to do" }).click();
    await page.getByRole("menuitem", { name: "completed" }).click();
    const dialog = page.getByRole("dialog", { name: "Complete the task?" });
    await dialog.getByText("It has repeating subtasks — stop them too?").waitFor();
    assert.equal(await dialog.getByRole("checkbox", { name: "Pack boxes" }).isChecked(), true);
    assert.equal(await dialog.getByRole("checkbox", { name: "Move to trash" }).isChecked(), true);
    await dialog.getByRole("button", { name: "Move to trash" }).click();
    await dialog.waitFor({ state: "hidden" });
    await dialogGone();

    const trashed = row("Move house");
    await trashed.getByText("In the trash").waitFor();
    await trashed.getByRole("button", { name: "Restore" }).click();
    const restore = page.getByRole("dialog", { name: "Restore" });
    const status = restore.getByRole("combobox", { name: "Status after restoring" });
    await waitInPage(page, () => document.querySelector('[role="dialog"] [role="combobox"]')?.textContent === "to do");
    assert.equal(await status.textContent(), "to do");
    await restore.getByRole("button", { name: /^Restore \(\d+\)$/ }).click();
    await restore.waitFor({ state: "hidden" });
    await row("Move house").getByRole("button", { name: "to do" }).waitFor();
  });
});
