// Notes end to end: chromium on `korvalen --serve`, whose engine talks to a real `korvalen-server`
// on loopback. A user writes a note with bold text, a link and a reference to a task; with the
// server away edits it, and once the server is back the change reaches the server, where a second
// sign-in reads it. A note another device wrote with a hostile body shows inert: no dialog, no
// script, no handler.
// Run inside a private session bus with gnome-keyring (the engine keeps its keys there).
import { after, before, describe, it } from "node:test";
import assert from "node:assert/strict";
import { mkdirSync } from "node:fs";
import { join } from "node:path";
import { randomUUID } from "node:crypto";
import { engineCall } from "./support/app_user.mjs";
import { startSignedInApp, stopSignedInApp } from "./support/signed_in_app.mjs";
import { waitInPage } from "./support/wait.mjs";

const kEmail = "notes@example.org";
const kPassword = "Abcdef1!";
let backend, app, page;
const dialogs = [];
let noteId;

const stack = {};

before(async () => {
  ({ backend, app, page } = await startSignedInApp(stack, {
    folderPrefix: "korvalen-e2e-notes-",
    viewport: { width: 1280, height: 900 },
    locale: "en-US",
    user: { email: kEmail, name: "notes.user", password: kPassword },
  }));
  page.on("dialog", (dialog) => {
    dialogs.push(dialog.message());
    void dialog.dismiss();
  });
});

after(() => stopSignedInApp(stack));

const menu = () => page.getByRole("navigation", { name: "Menu" });
const crumb = () => page.getByTestId("page-crumb");
const noteCard = () => page.getByTestId("note-card");
const noteBody = () => noteCard().getByTestId("note-body");

async function screenshot(name) {
  const folder = process.env.KORVALEN_ARTEFACTS;
  if (!folder) return;
  mkdirSync(folder, { recursive: true });
  await page.screenshot({ path: join(folder, `notes-${name}.png`) });
}

async function openNotes() {
  await menu()
    .getByRole("button", { name: /^Notes\b/ })
    .click();
  await page.getByRole("main").waitFor();
}

/** Waits until the outbox has sent everything, asking again for what failed while the server was away. */
const outboxSent = () =>
  waitInPage(page, async () => {
    const state = await window.korvalenIpc.invoke("outbox.state", {});
    for (const failed of state.failed)
      await window.korvalenIpc.invoke("outbox.retry", { id: failed.id });
    return state.sending === 0 && state.failed.length === 0;
  });

/** The note's stored body as another device reads it from the server. */
async function storedBody(id) {
  const { access_token: token } = await backend.auth.signIn(kEmail, kPassword);
  const card = await backend.rest.rpc(token, "get_card", { p_id: id });
  return card.details?.body ?? card.item?.body;
}

describe("notes", () => {
  it("writes a note with bold text, a link and a reference to a task", async () => {
    await engineCall(page, "items.call", {
      fn: "create_item",
      args: { p_type: "task", p_title: "Water the roses" },
    });
    await openNotes();
    await page.getByTestId("section-add").click();
    const dialog = page.getByRole("dialog");
    const title = dialog.getByLabel("Note title");
    await dialog.getByRole("button", { name: "Notes", exact: true }).click();
    await title.fill("Garden plan");

    await dialog.getByTestId("note-body").click();
    await page.keyboard.type("Buy ");
    await dialog.getByRole("button", { name: "Bold" }).click();
    await page.keyboard.type("rose food");
    await dialog.getByRole("button", { name: "Bold" }).click();
    await page.keyboard.type(" at the shop; ask ");
    await dialog.getByRole("button", { name: "Insert an item" }).click();
    const insert = page.getByRole("dialog", { name: "Insert into text" });
    await insert.getByRole("button", { name: "task", exact: true }).click();
    const picked = insert
      .getByTestId("insert-list")
      .getByText("Water the roses");
    await picked.waitFor();
    await screenshot("insert");
    await picked.click();
    await insert.waitFor({ state: "detached" });
    await page.keyboard.type("first. ");

    await dialog.getByRole("button", { name: "Link" }).click();
    const prompt = page.getByRole("dialog", { name: "Link (URL):" });
    const address = prompt.getByRole("textbox");
    assert.equal(await address.inputValue(), "https://");
    await address.fill("javascript:alert(1)");
    await prompt.getByRole("button", { name: "Done" }).click();
    await prompt.getByText(/can be links/).waitFor();
    await address.fill("https://example.org/roses");
    await prompt.getByRole("button", { name: "Done" }).click();
    await prompt.waitFor({ state: "detached" });
    const written =
      "Buy rose food at the shop; ask Water the roses first. https://example.org/roses";
    assert.equal(await dialog.getByTestId("note-body").textContent(), written);
    await screenshot("create");
    await dialog.getByRole("button", { name: "Create" }).click();

    await crumb().filter({ hasText: "Garden plan" }).waitFor();
    noteId = page.url().split("/item/")[1];
    await noteBody().locator("strong", { hasText: "rose food" }).waitFor();
    await noteBody().getByText("Water the roses").waitFor();
    assert.equal(await noteBody().textContent(), written);
    const link = noteBody().locator('a[href="https://example.org/roses"]');
    assert.equal(await link.getAttribute("rel"), "noopener noreferrer");
    assert.equal(await link.getAttribute("target"), "_blank");
    const ref = noteBody().getByTestId("item-ref");
    await ref.getByText("Water the roses").waitFor();
    assert.equal(await noteBody().getAttribute("contenteditable"), "false");
    await screenshot("view");

    await ref.getByText("Water the roses").click();
    await crumb().filter({ hasText: "Water the roses" }).waitFor();
    await page.goBack();
    await noteBody().waitFor();
  });

  it("edits the note with the server away; the change reaches the server once it is back", async () => {
    await outboxSent();
    await backend.halt();
    await noteCard().getByRole("button", { name: "Edit" }).click();
    await page.keyboard.press("Enter");
    await page.keyboard.type("Written offline");
    const status = noteCard().getByTestId("note-status");
    assert.equal(await status.textContent(), "not saved");
    await screenshot("editing");
    await noteCard().getByRole("button", { name: "Done" }).click();
    await noteCard().getByRole("button", { name: "Edit" }).waitFor();
    assert.equal(await status.textContent(), "saved");
    await noteBody().getByText("Written offline").waitFor();

    await backend.resume();
    await outboxSent();
    const body = await storedBody(noteId);
    assert.match(body, /Written offline/);
    assert.match(body, /<strong>rose food<\/strong>/);
    assert.match(body, /href="https:\/\/example\.org\/roses"/);
    assert.match(body, /data-item="[0-9a-f-]{36}"/);
  });

  it("shows a hostile note another device wrote inert", async () => {
    const { access_token: token } = await backend.auth.signIn(
      kEmail,
      kPassword,
    );
    const hostile =
      '<p>Before <img src=x onerror="window.__pwned=1;alert(1)"> ' +
      '<a href="javascript:window.__pwned=2;alert(2)">press me</a></p>' +
      "<script>window.__pwned=3;alert(3)</script><p>After www.example.org.</p>";
    const id = randomUUID();
    await backend.rest.rpc(token, "create_item", {
      p_id: id,
      p_type: "note",
      p_title: "Hostile",
      p_body: hostile,
      p_icon: null,
    });
    await engineCall(page, "sync.checkStamp", {});
    await page.evaluate(
      (detail) =>
        document.dispatchEvent(
          new CustomEvent("korvalen:open-item", { bubbles: true, detail }),
        ),
      { id },
    );
    await crumb().filter({ hasText: "Hostile" }).waitFor();
    await noteBody().getByText("press me").click();
    await noteBody().locator('a[href="https://www.example.org"]').waitFor();
    await page.waitForTimeout(500);
    assert.deepEqual(dialogs, []);
    assert.equal(await page.evaluate(() => window.__pwned), undefined);
    assert.equal(
      await noteBody()
        .locator("[onerror], script, a[href^='javascript']")
        .count(),
      0,
    );
    await screenshot("hostile");
  });
});
