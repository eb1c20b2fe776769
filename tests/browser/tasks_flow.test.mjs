// Tasks end to end: chromium on `korvalen --serve`, whose engine talks to a real `korvalen-server`
// on loopback. A user creates "Pay rent" from the task section, due on the 1st at 09:00 in
// America/New_York and repeating monthly, sees its due and the repeat mark in the list; with the
// server away marks this month's time done from the row, finds it still done after a reload, and
// once the server is back and "Try again" was pressed a second window of the account shows it;
// resets it to the schedule in the card's occurrences and moves the missed time from the missed
// dialog; completes a task that has a repeating subtask with "Move to trash", and restores it with
// the status it had.
// Run inside a private session bus with gnome-keyring (the engine keeps its keys there).
import { after, before, describe, it } from "node:test";
import assert from "node:assert/strict";
import {
  freePort,
  scratchFolder,
  startBackend,
  startServedApp,
} from "./support/stack.mjs";
import {
  engineCall,
  launchChromium,
  signUpInApp,
} from "./support/app_user.mjs";
import { waitInPage } from "./support/wait.mjs";

let home, otherHome, backend, app, otherApp, browser, page;
let otherPort;

before(async () => {
  home = scratchFolder("korvalen-e2e-tasks-");
  otherHome = scratchFolder("korvalen-e2e-tasks-other-");
  const port = await freePort();
  otherPort = await freePort();
  backend = await startBackend({
    allowedOrigins: [port, otherPort].map((p) => `http://127.0.0.1:${p}`),
  });
  app = await startServedApp({
    port,
    backendUrl: backend.url,
    home: home.path,
  });
  browser = await launchChromium();
  page = await (
    await browser.newContext({
      viewport: { width: 1280, height: 900 },
      locale: "en-US",
    })
  ).newPage();
  page.setDefaultTimeout(15_000);
  await signUpInApp(page, {
    app,
    backend,
    email: "tasks@example.org",
    name: "tasks.user",
    password: "Abcdef1!",
  });
});

after(async () => {
  await browser?.close();
  await otherApp?.stop();
  await app?.stop();
  await backend?.stop();
  home?.remove();
  otherHome?.remove();
});

const menu = (p = page) => p.getByRole("navigation", { name: "Menu" });
const row = (title, p = page) =>
  p.getByRole("listitem").filter({ hasText: title });
const dueLine = (title, p = page) => row(title, p).getByText(/^(due|since) /);
const crumb = () => page.getByTestId("page-crumb");
/** Waits until a closed dialog has taken its history entry away again. */
const dialogGone = () => waitInPage(page, () => !history.state?.overlay);

async function openTasks(p = page) {
  await menu(p)
    .getByRole("button", { name: /^Tasks\b/ })
    .click();
  await p.getByRole("main").waitFor();
}

const outboxIdle = () =>
  waitInPage(page, async () => {
    const state = await window.korvalenIpc.invoke("outbox.state", {});
    return state.sending === 0 && state.failed.length === 0;
  });

/** Types a day into a date picker's field in the en-US order (MM/DD/YYYY), from its month. */
async function typeDay(field, day) {
  const [y, m, d] = day.split("-");
  await field.getByRole("spinbutton", { name: "Month" }).click();
  await page.keyboard.type(`${m}${d}${y}`);
}

/** The 1st of this month, "YYYY-MM-DD". */
function firstOfThisMonth() {
  const now = new Date();
  return `${now.getFullYear()}-${String(now.getMonth() + 1).padStart(2, "0")}-01`;
}

/** The local day `days` from today, "YYYY-MM-DD". */
function today(days = 0) {
  const d = new Date();
  d.setDate(d.getDate() + days);
  return `${d.getFullYear()}-${String(d.getMonth() + 1).padStart(2, "0")}-${String(d.getDate()).padStart(2, "0")}`;
}

describe("tasks", () => {
  it("creates a monthly task due on the 1st at 09:00 in New York and lists it with its due and repeat mark", async () => {
    await openTasks();
    await page.getByTestId("section-add").click();
    const dialog = page.getByRole("dialog");
    await dialog.getByRole("heading", { name: "New task" }).waitFor();
    await dialog.getByLabel("Title").fill("Pay rent");
    await dialog.getByRole("checkbox", { name: "Set a time" }).check();
    await typeDay(
      dialog.getByRole("group", { name: "Due" }),
      firstOfThisMonth(),
    );
    await dialog.getByLabel("Due time").fill("09:00");
    await dialog
      .getByRole("checkbox", { name: "In another time zone" })
      .check();
    await dialog
      .getByRole("combobox", { name: "Time zone" })
      .fill("America/New_York");
    await page
      .getByRole("option", { name: /^America\/New_York · GMT-[45]$/ })
      .click();
    await dialog.getByTestId("zone-wall-clock").waitFor();
    await dialog.getByRole("combobox", { name: "Repeat" }).click();
    await page.getByRole("option", { name: "Monthly" }).click();
    await dialog.getByText("indefinitely").waitFor();
    await dialog.getByRole("button", { name: "Create" }).click();
    await crumb().filter({ hasText: "Pay rent" }).waitFor();
    await dialogGone();

    await openTasks();
    await row("Pay rent")
      .getByText(/^(due|since) /)
      .waitFor();
    await row("Pay rent").getByTestId("task-repeat").waitFor();
  });

  it("marks this month's time done with the server away; it stays done across a reload and reaches a second window", async () => {
    await outboxIdle();
    const missedDue = await dueLine("Pay rent").textContent();
    await backend.halt();
    await row("Pay rent").getByRole("button", { name: "to do" }).click();
    await page.getByRole("menu").getByText("Status of this time").waitFor();
    await page.getByRole("menuitem", { name: "completed" }).click();
    await waitInPage(
      page,
      (before) => {
        const line = [...document.querySelectorAll('[role="listitem"]')].find(
          (n) => n.textContent.includes("Pay rent"),
        );
        return line && !line.textContent.includes(before);
      },
      missedDue,
    );
    const nextDue = await dueLine("Pay rent").textContent();

    await page.reload();
    await menu().waitFor();
    await openTasks();
    assert.equal(
      await dueLine("Pay rent").textContent(),
      nextDue,
      "still done after a reload",
    );

    await backend.resume();
    const failed = page.getByRole("alert").filter({ hasText: "Pay rent" });
    await failed.getByRole("button", { name: "Try again" }).click();
    await failed.waitFor({ state: "hidden" });
    await outboxIdle();

    otherApp = await startServedApp({
      port: otherPort,
      backendUrl: backend.url,
      home: otherHome.path,
    });
    const other = await (
      await browser.newContext({
        viewport: { width: 1280, height: 900 },
        locale: "en-US",
      })
    ).newPage();
    await other.goto(otherApp.address);
    await other.getByLabel("Email").fill("tasks@example.org");
    await other.getByLabel("Password").fill("Abcdef1!");
    await other.getByRole("button", { name: "Sign in" }).click();
    await menu(other).waitFor();
    await openTasks(other);
    await dueLine("Pay rent", other).filter({ hasText: nextDue }).waitFor();
    await other.close();
  });

  it("resets this month's time to the schedule in the card's occurrences, and moves it from the missed dialog", async () => {
    await row("Pay rent").getByText("Pay rent", { exact: true }).click();
    await crumb().filter({ hasText: "Pay rent" }).waitFor();
    await page.getByRole("button", { name: "Occurrences" }).click();
    const occurrences = page.getByRole("list", { name: "Occurrences" });
    const done = occurrences
      .getByRole("listitem")
      .filter({ hasText: "completed" });
    await done.waitFor();
    await done.getByRole("button", { name: "Actions" }).click();
    await page.getByRole("menuitem", { name: "Reset to schedule" }).click();
    await done.waitFor({ state: "detached" });
    await occurrences
      .getByRole("listitem")
      .filter({ hasText: "missed" })
      .first()
      .waitFor();

    await openTasks();
    await row("Pay rent").getByRole("button", { name: "to do" }).click();
    await page.getByRole("menuitem", { name: "Missed (1)…" }).click();
    const missed = page.getByRole("dialog", { name: "1 missed time" });
    await missed.getByRole("button", { name: /Pay rent/ }).click();
    await page.getByRole("menuitem", { name: "Move" }).click();
    const move = page.getByRole("dialog", { name: "Move this time" });
    await typeDay(
      move.getByRole("group", { name: "Move this time" }),
      today(1),
    );
    await move.getByRole("button", { name: "Move" }).click();
    await missed.waitFor({ state: "hidden" });
    await dueLine("Pay rent").filter({ hasText: /^due / }).waitFor();
    await outboxIdle();
  });

  it("completes a task with a repeating subtask into the trash, and restores it with the status it had", async () => {
    const when = {
      timed: false,
      startD: "",
      dueD: today(),
      startT: "09:00",
      dueT: "18:00",
      tz: "UTC",
    };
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
    await engineCall(page, "items.call", {
      fn: "link",
      args: { p_from: child.id, p_to: parent.id, p_kind: "belongs_to" },
    });

    await openTasks();
    await row("Move house").getByRole("button", { name: "to do" }).click();
    await page.getByRole("menuitem", { name: "completed" }).click();
    const dialog = page.getByRole("dialog", { name: "Complete the task?" });
    await dialog
      .getByText("It has repeating subtasks — stop them too?")
      .waitFor();
    assert.equal(
      await dialog.getByRole("checkbox", { name: "Pack boxes" }).isChecked(),
      true,
    );
    assert.equal(
      await dialog.getByRole("checkbox", { name: "Move to trash" }).isChecked(),
      true,
    );
    await dialog.getByRole("button", { name: "Move to trash" }).click();
    await dialog.waitFor({ state: "hidden" });
    await dialogGone();

    const trashed = row("Move house");
    await trashed.getByText("In the trash").waitFor();
    await trashed.getByRole("button", { name: "Restore" }).click();
    const restore = page.getByRole("dialog", { name: "Restore" });
    const status = restore.getByRole("combobox", {
      name: "Status after restoring",
    });
    await waitInPage(
      page,
      () =>
        document.querySelector('[role="dialog"] [role="combobox"]')
          ?.textContent === "to do",
    );
    assert.equal(await status.textContent(), "to do");
    await restore.getByRole("button", { name: /^Restore \(\d+\)$/ }).click();
    await restore.waitFor({ state: "hidden" });
    await row("Move house").getByRole("button", { name: "to do" }).waitFor();
  });
});
