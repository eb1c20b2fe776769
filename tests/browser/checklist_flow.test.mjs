// Checklists end to end: chromium on `korvalen --serve`, whose engine talks to a real
// `korvalen-server` on loopback. A user creates a checklist, pastes 20 lines into its empty row,
// drags a row into the important group, turns a row into a task (the task exists, is linked with
// the checklist, and the row is done), and sees after a refresh the tick a second device made
// through the REST interface as the same user. Screenshots land in KORVALEN_ARTEFACTS.
// Run inside a private session bus with gnome-keyring (the engine keeps its keys there).
import { after, before, describe, it } from "node:test";
import assert from "node:assert/strict";
import { mkdirSync } from "node:fs";
import { join } from "node:path";
import { startSignedInApp, stopSignedInApp } from "./support/signed_in_app.mjs";
import { waitInPage } from "./support/wait.mjs";

const artefacts =
  process.env.KORVALEN_ARTEFACTS ?? join(process.cwd(), "artefacts");
const kEmail = "lists@example.org";
const kPassword = "Abcdef1!";
let backend, app, page, listId;

const stack = {};

before(async () => {
  ({ backend, app, page } = await startSignedInApp(stack, {
    folderPrefix: "korvalen-e2e-checklist-",
    viewport: { width: 1280, height: 1000 },
    locale: "en-US",
    user: { email: kEmail, name: "lists.user", password: kPassword },
  }));
  mkdirSync(artefacts, { recursive: true });
});

after(() => stopSignedInApp(stack));

const editor = () => page.getByTestId("list-editor");
const row = (text) =>
  editor()
    .getByRole("listitem")
    .filter({ has: page.getByText(text, { exact: true }) });
const rowTexts = () =>
  editor()
    .getByRole("listitem")
    .evaluateAll((rows) =>
      rows.map((r) => [r.querySelector("p")?.textContent, r.dataset.priority]),
    );
const shot = (name) =>
  page.screenshot({
    path: join(artefacts, `checklist-${name}.png`),
    fullPage: true,
  });
const dialogGone = () => waitInPage(page, () => !history.state?.overlay);
const outboxIdle = () =>
  waitInPage(page, async () => {
    const state = await window.korvalenIpc.invoke("outbox.state", {});
    return state.sending === 0 && state.failed.length === 0;
  });
const kLines = Array.from({ length: 20 }, (_, i) => `item ${i + 1}`);

/** Drags a row by its handle onto another row, in small steps (the drag starts after 8 px). */
async function dragRow(from, onto) {
  const handle = await row(from).getByTestId("row-drag").boundingBox();
  const target = await row(onto).boundingBox();
  await page.mouse.move(
    handle.x + handle.width / 2,
    handle.y + handle.height / 2,
  );
  await page.mouse.down();
  const [x, y] = [target.x + target.width / 2, target.y + target.height / 2];
  for (let step = 1; step <= 20; step++) {
    await page.mouse.move(
      handle.x + ((x - handle.x) * step) / 20,
      handle.y + ((y - handle.y) * step) / 20,
    );
  }
  await page.waitForTimeout(150);
  await page.mouse.up();
}

async function save() {
  await editor().getByRole("button", { name: "Save" }).click();
  await editor()
    .getByRole("button", { name: "Save" })
    .waitFor({ state: "detached" });
}

describe("checklists", () => {
  it("creates a checklist and pastes 20 lines into its empty row", async () => {
    await page
      .getByRole("navigation", { name: "Menu" })
      .getByRole("button", { name: /^Checklists\b/ })
      .click();
    await page.getByTestId("section-add").click();
    const dialog = page.getByRole("dialog");
    await dialog
      .getByRole("button", { name: "Checklists", exact: true })
      .click();
    await dialog.getByLabel("Title").fill("Groceries");
    await dialog.getByRole("button", { name: "Create" }).click();
    await page
      .getByTestId("page-crumb")
      .filter({ hasText: "Groceries" })
      .waitFor();
    await dialogGone();
    listId = await page.getByTestId("item-card").getAttribute("data-item-id");

    await editor().getByRole("button", { name: "Edit" }).click();
    const field = editor().getByRole("textbox", { name: "Add item" });
    await field.waitFor();
    assert.equal(
      await field.evaluate((el) => el === document.activeElement),
      true,
      "the empty row has the focus",
    );
    await field.evaluate((el, text) => {
      const data = new DataTransfer();
      data.setData("text/plain", text);
      el.dispatchEvent(
        new ClipboardEvent("paste", {
          clipboardData: data,
          bubbles: true,
          cancelable: true,
        }),
      );
    }, kLines.join("\n"));
    await editor().getByRole("textbox", { name: "Add item" }).nth(19).waitFor();
    const values = await editor()
      .getByRole("textbox", { name: "Add item" })
      .evaluateAll((inputs) => inputs.map((i) => i.value));
    assert.deepEqual(values, kLines);
    await shot("editing");
    await editor().getByRole("button", { name: "Done" }).click();
    await editor().getByRole("button", { name: "Edit" }).waitFor();
    await row("item 20").waitFor();
  });

  it("drags a row into the important group: it goes above the row it was dropped on and becomes important", async () => {
    await row("item 2")
      .getByRole("button", { name: /^Priority/ })
      .click();
    await page.getByRole("menuitem", { name: "High" }).click();
    await save();
    await editor().getByText("Has important").waitFor();
    await dragRow("item 9", "item 2");
    await save();
    const order = await rowTexts();
    assert.deepEqual(order.slice(0, 3), [
      ["item 9", "3"],
      ["item 2", "3"],
      ["item 1", "2"],
    ]);
    await shot("groups");
  });

  it("turns a row into a task: the task exists, is linked with the checklist, and the row is done", async () => {
    await row("item 3").getByRole("button", { name: "Item actions" }).click();
    await page.getByRole("menuitem", { name: "Transform into" }).click();
    const dialog = page.getByRole("dialog");
    assert.equal(
      await dialog
        .getByRole("checkbox", { name: "Complete the checklist item" })
        .isChecked(),
      true,
    );
    await dialog.getByRole("button", { name: "Tasks" }).click();
    await dialog.getByRole("heading", { name: "New task" }).waitFor();
    assert.equal(await dialog.getByLabel("Title").inputValue(), "item 3");
    await dialog.getByRole("button", { name: "Create" }).click();
    await dialog.waitFor({ state: "hidden" });
    await dialogGone();
    await row("item 3").waitFor({ state: "detached" });
    await page
      .getByTestId("item-card")
      .locator('[data-testid^="group-"]')
      .getByText("item 3", { exact: true })
      .waitFor();
    await shot("transformed");
  });

  it("shows after a refresh the tick another device of the same user made", async () => {
    await outboxIdle();
    const { access_token: token } = await backend.auth.signIn(
      kEmail,
      kPassword,
    );
    const list = await backend.rest.rpc(token, "get_list", { p_id: listId });
    const stored = list.rows.find((r) => r.text === "item 3");
    assert.equal(
      stored?.done,
      true,
      "the transformed row reached the server done",
    );
    const rows = list.rows.map((r) =>
      r.text === "item 7" ? { ...r, done: true } : r,
    );
    await backend.rest.rpc(token, "set_list", {
      p_id: listId,
      p_expected_version: list.version,
      p_rows: rows,
      p_title: null,
    });

    // A fresh start opens the section; the checklist is opened from there.
    await page.reload();
    await page.getByText("Groceries", { exact: true }).click();
    await row("item 8").waitFor();
    await row("item 7").waitFor({ state: "detached" });
    await editor().getByRole("button", { name: "Checklist menu" }).click();
    await page.getByRole("menuitem").getByLabel("Completed").check();
    await page.keyboard.press("Escape");
    assert.equal(await row("item 7").getByRole("checkbox").isChecked(), true);
    await shot("completed");
  });
});
