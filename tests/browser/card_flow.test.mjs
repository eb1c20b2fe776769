// The item card end to end: chromium on `korvalen --serve`, whose engine talks to a real
// `korvalen-server` on loopback. A user creates a project from its section, adds two tasks to it
// from the card's picker, nests one task in the other by the picker and by drag and drop, sees the neighbour
// groups on both cards, renames a task twice in a row through the save chain, and reads the
// task's history.
// Run inside a private session bus with gnome-keyring (the engine keeps its keys there).
import { after, before, describe, it } from "node:test";
import assert from "node:assert/strict";
import { engineCall } from "./support/app_user.mjs";
import { startSignedInApp, stopSignedInApp } from "./support/signed_in_app.mjs";
import { waitForCount, waitInPage } from "./support/wait.mjs";

let backend, app, page;
const ids = {};

const stack = {};

before(async () => {
  ({ backend, app, page } = await startSignedInApp(stack, {
    folderPrefix: "korvalen-e2e-card-",
    // Tall enough for a task's card with its dates and neighbour groups: a drag from the card's
    // handle to one of its rows needs no scrolling.
    viewport: { width: 1280, height: 1400 },
    user: {
      email: "card@example.org",
      name: "card.user",
      password: "Abcdef1!",
    },
  }));
});

after(() => stopSignedInApp(stack));

const card = () => page.getByTestId("item-card");
const group = (name) => card().getByTestId(`group-${name}`);
const crumb = () => page.getByTestId("page-crumb");

/** Opens the card of a neighbour by its row, as the user does. */
async function openRow(groupName, title) {
  await group(groupName).getByText(title, { exact: true }).click();
  await crumb().filter({ hasText: title }).waitFor();
}

/** Waits until a closed dialog has taken its history entry away again. */
const dialogGone = () => waitInPage(page, () => !history.state?.overlay);

/** Adds a new task to the open card from the + of the given group's task list. */
async function createTaskFrom(groupName, title) {
  await group(groupName).getByRole("button", { name: "Add: Tasks" }).click();
  const dialog = page.getByRole("dialog");
  await dialog.getByRole("button", { name: "Create" }).click();
  await dialog.getByLabel("Title").fill(title);
  await dialog.getByRole("button", { name: "Create" }).click();
  await dialog.waitFor({ state: "hidden" });
  await dialogGone();
  await group(groupName).getByText(title, { exact: true }).waitFor();
}

const itemIdOf = (title) =>
  card()
    .locator("[data-item-id]", { hasText: title })
    .first()
    .getAttribute("data-item-id");

describe("the item card", () => {
  it("creates a project from its section and opens its card with the neighbour groups and empty slots", async () => {
    await page
      .getByRole("navigation", { name: "Menu" })
      .getByRole("button", { name: "Projects" })
      .click();
    await page.getByTestId("section-add").click();
    const dialog = page.getByRole("dialog");
    await dialog.getByLabel("Title").fill("Garden");
    await dialog.getByRole("button", { name: "Create" }).click();
    await crumb().filter({ hasText: "Garden" }).waitFor();
    await dialogGone();
    await page
      .getByRole("banner")
      .getByRole("button", { name: "Projects" })
      .waitFor();
    await group("down").getByTestId("slot-task").waitFor();
    const order = await card()
      .locator('[data-testid^="group-"]')
      .evaluateAll((nodes) => nodes.map((n) => n.dataset.testid));
    assert.deepEqual(order, [
      "group-up",
      "group-place",
      "group-side",
      "group-down",
    ]);
  });

  it("creates two tasks into the project from the picker", async () => {
    await createTaskFrom("down", "Water the roses");
    await createTaskFrom("down", "Buy seeds");
    ids.water = await itemIdOf("Water the roses");
    ids.seeds = await itemIdOf("Buy seeds");
    assert.ok(ids.water && ids.seeds);
  });

  it("nests a task in another by dragging it onto that task", async () => {
    await group("down")
      .getByText("Buy seeds", { exact: true })
      .dragTo(group("down").getByText("Water the roses", { exact: true }));
    const dialog = page.getByRole("dialog", { name: "What to do?" });
    await dialog
      .getByRole("button", { name: "Nest: “Buy seeds” → “Water the roses”" })
      .click();
    await dialog.waitFor({ state: "hidden" });
    await dialogGone();
    await openRow("down", "Water the roses");
    await group("down").getByText("Buy seeds", { exact: true }).waitFor();
    await group("up").getByText("Garden", { exact: true }).waitFor();
  });

  it("blocks dropping a task on its own sub-task with the loop text", async () => {
    await group("down").getByText("Buy seeds", { exact: true }).waitFor();
    await page
      .getByTestId("card-drag")
      .dragTo(group("down").getByText("Buy seeds", { exact: true }));
    const dialog = page.getByRole("dialog", { name: "What to do?" });
    await dialog
      .getByText(
        "Not possible: “Buy seeds” is already nested in “Water the roses”",
        { exact: false },
      )
      .waitFor();
    await dialog.getByRole("button", { name: "Cancel" }).click();
    await dialogGone();
  });

  it("nests the card's task into another task with the picker, leaving out what would loop", async () => {
    await openRow("down", "Buy seeds");
    ids.shop = await engineCall(page, "items.call", {
      fn: "create_item",
      args: { p_type: "task", p_title: "Shopping" },
    });
    await group("up").getByRole("button", { name: "Add: Tasks" }).click();
    const dialog = page.getByRole("dialog");
    const picker = dialog.getByTestId("picker-list");
    await picker.getByText("Shopping").waitFor();
    assert.equal(
      await picker.getByText("Buy seeds").count(),
      0,
      "the host itself is left out",
    );
    assert.equal(
      await picker.getByText("Water the roses").count(),
      0,
      "the host's container is already linked",
    );
    await picker.getByText("Shopping").click();
    await dialog.waitFor({ state: "hidden" });
    await dialogGone();
    await group("up").getByText("Shopping", { exact: true }).waitFor();
  });

  it("renames twice in a row through the save chain; the crumb follows while typing", async () => {
    await openRow("up", "Water the roses");
    const editor = page.getByTestId("task-editor");
    for (const title of ["Water the red roses", "Water all roses"]) {
      await editor.getByLabel("Title").fill(title);
      await crumb().filter({ hasText: title }).waitFor();
      await editor.getByRole("button", { name: "Save" }).click();
      await editor
        .getByRole("button", { name: "Save", disabled: true })
        .waitFor();
    }
    const stored = await engineCall(page, "items.card", { id: ids.water });
    assert.equal(stored.item.title, "Water all roses");
  });

  it("shows the history rows of the task once the server has them", async () => {
    await engineCall(page, "sync.refresh", {});
    await openRow("down", "Buy seeds");
    await openRow("up", "Water all roses");
    const history = page.getByTestId("history-list");
    await history.getByText("Created").waitFor();
    await history.getByText("Placed in “Garden”").waitFor();
    await history.getByText("Placed here: “Buy seeds”").waitFor();
    assert.ok((await history.getByText("Edited").count()) >= 1);
  });
  it("shows another device's rename behind the refresh arrows, with Save held until they are pressed", async () => {
    const { access_token: token } = await backend.auth.signIn(
      "card@example.org",
      "Abcdef1!",
    );
    const otherDevice = async (fn, args) => {
      const response = await fetch(`${backend.url}/rest/v1/rpc/${fn}`, {
        method: "POST",
        headers: {
          "content-type": "application/json",
          authorization: `Bearer ${token}`,
        },
        body: JSON.stringify(args),
      });
      const answer = await response.text();
      assert.equal(response.status, 200, answer);
      return JSON.parse(answer);
    };
    const id = await otherDevice("create_item", {
      p_id: null,
      p_type: "task",
      p_title: "Call the gardener",
      p_icon: null,
    });
    await engineCall(page, "sync.checkStamp", {});
    await page
      .getByRole("navigation", { name: "Menu" })
      .getByRole("button", { name: "Tasks" })
      .click();
    await page.getByText("Call the gardener", { exact: true }).click();
    await crumb().filter({ hasText: "Call the gardener" }).waitFor();

    await otherDevice("update_item", {
      p_id: id,
      p_expected_version: 1,
      p_title: "Call the gardener today",
    });
    await engineCall(page, "sync.checkStamp", {});
    const arrows = page.getByTestId("card-refresh");
    await arrows.waitFor();
    const editor = page.getByTestId("task-editor");
    const title = editor.getByLabel("Title");
    assert.equal(await title.inputValue(), "Call the gardener");
    await title.fill("Mine");
    assert.equal(
      await editor.getByRole("button", { name: "Save" }).isDisabled(),
      true,
    );
    await editor.getByRole("button", { name: "Cancel" }).click();
    await arrows.click();
    await waitInPage(
      page,
      () =>
        document.querySelector('[data-testid="task-editor"] input')?.value ===
        "Call the gardener today",
    );
    await waitForCount(arrows, 0);
  });
});
