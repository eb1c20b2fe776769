// Lists, trash, hidden items and the sync state end to end: Debian's chromium on
// `korvalen --serve`, whose engine keeps the user's device copy and talks to a real
// `korvalen-server` on loopback. A user creates a project and a task and nests the task in the
// project, trashes the project with the bundle dialog and restores it from the trash page, hides
// and unhides it; with the server gone makes three edits, restarts the app and finds them failed
// with "Try again", which sends them once the server is back; a change made elsewhere shows the
// section's refresh arrows, and pressing them shows it.
// Run inside a private session bus with gnome-keyring (the engine keeps its keys there).
import { after, before, describe, it } from "node:test";
import assert from "node:assert/strict";
import { chromium } from "playwright-core";
import {
  createUser,
  freePort,
  scratchFolder,
  startBackend,
  startServedApp,
} from "./support/stack.mjs";
import { waitForCount, waitInPage } from "./support/wait.mjs";

const kPassword = "Abcdef1!";
const kAna = {
  email: "ana@example.org",
  name: "ana.perez",
  password: kPassword,
};

let home, backend, app, browser, anaToken;

before(async () => {
  home = scratchFolder("korvalen-e2e-lists-");
  backend = await startBackend();
  anaToken = await createUser(backend, kAna);
  app = await startServedApp({
    port: await freePort(),
    backendUrl: backend.url,
    home: home.path,
  });
  browser = await chromium.launch({
    executablePath: "/usr/bin/chromium",
    args: [
      "--headless",
      "--no-sandbox",
      "--disable-gpu",
      "--no-first-run",
      "--disable-background-networking",
    ],
  });
});

after(async () => {
  await browser?.close();
  await app?.stop();
  await backend?.stop();
  home?.remove();
});

/** Calls an engine operation from the page, as the app's own code does. */
const engine = (page, op, args = {}) =>
  page.evaluate(([o, a]) => window.korvalenIpc.invoke(o, a), [op, args]);

async function signIn(page, { email, password }) {
  await page.getByLabel("Email").fill(email);
  await page.getByLabel("Password").fill(password);
  await page.getByRole("button", { name: "Sign in" }).click();
  await page.getByRole("navigation", { name: "Menu" }).waitFor();
}

const menu = (page) => page.getByRole("navigation", { name: "Menu" });
const row = (page, title) =>
  page.getByRole("listitem").filter({ hasText: title });

async function openSection(page, name) {
  // The entry's name may carry its marks and count after the section's own name.
  await menu(page)
    .getByRole("button", { name: new RegExp(`^${name}\\b`) })
    .click();
  await page.getByRole("main").waitFor();
}

/** The item as the server's card gives it ({id, title, version, ...}), read with the user's own token. */
async function serverItem(id) {
  const card = await backend.rest.rpc(anaToken, "get_card", { p_id: id });
  return card?.item ?? null;
}

describe("a user's items in lists, trash and hidden", () => {
  let context, page, projectId, taskId;
  before(async () => {
    context = await browser.newContext({
      locale: "en-US",
      colorScheme: "light",
    });
    page = await context.newPage();
    await page.goto(app.address);
    await signIn(page, kAna);
  });
  after(() => context?.close());

  it("creates a project and a task, nests the task in the project, and lists both", async () => {
    projectId = await engine(page, "items.call", {
      fn: "create_item",
      args: { p_type: "project", p_title: "Garden" },
    });
    taskId = await engine(page, "items.call", {
      fn: "create_item",
      args: { p_type: "task", p_title: "Dig beds" },
    });
    await engine(page, "items.call", {
      fn: "link",
      args: { p_from: taskId, p_to: projectId, p_kind: "belongs_to" },
    });

    await openSection(page, "Projects");
    await row(page, "Garden").waitFor();
    await openSection(page, "Tasks");
    await row(page, "Dig beds").waitFor();
    await waitInPage(
      page,
      async (id) =>
        (await window.korvalenIpc.invoke("outbox.state", {})).sending === 0,
      taskId,
    );
    assert.equal(
      (await serverItem(projectId))?.title,
      "Garden",
      "the creations reached the server",
    );
  });

  it("trashes the project with the bundle dialog, keeps its row marked until leaving, and restores it from the trash", async () => {
    await openSection(page, "Projects");
    await row(page, "Garden").getByRole("button", { name: "Actions" }).click();
    await page.getByRole("menuitem", { name: "To trash" }).click();
    const dialog = page.getByRole("dialog", { name: "To trash" });
    // The open task inside it is listed but cannot go.
    await dialog.getByText("still open").waitFor();
    await dialog.getByRole("button", { name: "To trash (1)" }).click();
    await dialog.waitFor({ state: "hidden" });
    await row(page, "Garden").getByText("In the trash").waitFor();

    await openSection(page, "Trash");
    await waitForCount(row(page, "Garden"), 1);
    await row(page, "Garden").getByRole("checkbox").check();
    await page.getByRole("button", { name: "Restore", exact: true }).click();
    await page.getByText("Restored: 1").waitFor();
    await row(page, "Garden").waitFor({ state: "detached" });

    await openSection(page, "Projects");
    await row(page, "Garden").waitFor();
    await waitForCount(row(page, "Garden").getByText("In the trash"), 0);
  });

  it("hides the project and brings it back from the hidden page", async () => {
    await row(page, "Garden").getByRole("button", { name: "Actions" }).click();
    await page.getByRole("menuitem", { name: "Hide" }).click();
    const dialog = page.getByRole("dialog", { name: "Hide" });
    await dialog.getByRole("button", { name: /^Hide \(\d+\)$/ }).click();
    await row(page, "Garden").waitFor({ state: "detached" });

    await openSection(page, "Hidden");
    await row(page, "Garden").getByRole("checkbox").check();
    await page.getByRole("button", { name: "Restore", exact: true }).click();
    await page.getByText("Brought back from hidden: 1").waitFor();

    await openSection(page, "Projects");
    await row(page, "Garden").waitFor();
  });

  it("keeps three edits made without the server across a restart, failed with Try again, and sends them on Try again", async () => {
    await waitInPage(
      page,
      async () =>
        (await window.korvalenIpc.invoke("outbox.state", {})).sending === 0,
    );
    await backend.halt();
    let version =
      (await engine(page, "items.body", { id: projectId }))?.version ?? null;
    for (const title of ["Garden 1", "Garden 2", "Garden 3"]) {
      version = await engine(page, "items.call", {
        fn: "update_item",
        args: { p_id: projectId, p_expected_version: version, p_title: title },
      });
    }
    await row(page, "Garden 3").waitFor();

    // The app closes and opens again; its engine finds the unsent edits in the device copy.
    await app.stop();
    app = await startServedApp({
      port: await freePort(),
      backendUrl: backend.url,
      home: home.path,
    });
    await page.goto(app.address);
    await menu(page).waitFor();
    const message = page
      .getByRole("alert")
      .filter({ hasText: "Couldn't save “Garden 3”" });
    await message.getByRole("button", { name: "Try again" }).waitFor();
    assert.equal(
      (await serverItem(projectId).catch(() => null))?.title ?? null,
      null,
      "the server is still away",
    );

    await backend.resume();
    await message.getByRole("button", { name: "Try again" }).click();
    await message.waitFor({ state: "hidden" });
    await waitInPage(page, async () => {
      const state = await window.korvalenIpc.invoke("outbox.state", {});
      return state.sending === 0 && state.failed.length === 0;
    });
    assert.equal((await serverItem(projectId))?.title, "Garden 3");
  });

  it("shows the refresh arrows for a change made elsewhere, and the change once they are pressed", async () => {
    await openSection(page, "Tasks");
    await row(page, "Dig beds").waitFor();
    const { version } = await serverItem(taskId);
    // Another device of the same account renames the task.
    await backend.rest.rpc(anaToken, "update_item", {
      p_id: taskId,
      p_expected_version: version,
      p_title: "Dig raised beds",
      p_body: null,
      p_icon: null,
      p_clear: null,
    });
    // The app compares the copy's stamp with the server's on the server's notices, on focus and on
    // every change of page; here it is asked at once instead of waiting for the realtime channel
    // to find the restarted server again.
    await engine(page, "sync.checkStamp");
    const arrows = page.getByRole("button", {
      name: "There are changes on the server — tap to refresh",
    });
    await arrows.waitFor();
    assert.equal(
      await row(page, "Dig raised beds").count(),
      0,
      "the list keeps what the user saw until the refresh",
    );
    await arrows.click();
    await row(page, "Dig raised beds").waitFor();
    await arrows.waitFor({ state: "detached" });
  });
});
