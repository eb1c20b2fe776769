// @vitest-environment jsdom
import { cleanup, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { LocaleProvider } from "../../foundation/LocaleProvider";
import { prefsStore } from "../../foundation/prefs";
import { notices } from "../../lists/notice";
import { appFailure, ScriptedHost } from "../../testing/scriptedHost";
import ListEditor from "./ListEditor";

let host: ScriptedHost;

const kStored = [
  { id: "aaaaa", text: "milk", done: false },
  { id: "bbbbb", text: "bread", done: false, important: true },
  { id: "ccccc", text: "eggs", done: true, priority: 1 },
];
const card = (version: number, title = "Groceries") => ({ item: { id: "l1", type: "list", title, version }, my_level: "owner" });

beforeEach(() => {
  prefsStore.state.set({ ready: true, data: { "i18n.lang": "en" } });
  notices.set(null);
  host = new ScriptedHost({
    "prefs.environment": null,
    "storage.get": null,
    "items.rows": { rows: kStored, version: 4 },
    "items.card": card(4),
    "items.call": 5,
    "connection.keepWarm": null,
  }).install();
});

afterEach(() => {
  cleanup();
  delete window.korvalenIpc;
});

const draw = () =>
  render(
    <LocaleProvider signedIn={true}>
      <ListEditor itemId="l1" version={4} stale={false} onLiveTitle={() => {}} />
    </LocaleProvider>,
  );
const rowTexts = () =>
  within(screen.getByTestId("list-rows"))
    .getAllByRole("listitem")
    .map((r) => r.textContent);
const warmth = () => host.argsOf("connection.keepWarm").map((a) => (a as { on: boolean }).on);
const sent = () => host.argsOf("items.call").map((a) => (a as { args: Record<string, unknown> }).args);

describe("the checklist card", () => {
  it("shows the important group first, hides completed rows, and saves a tick made in view mode", async () => {
    draw();
    await screen.findByText("Has important");
    expect(rowTexts().map((t) => t?.replace(/[^a-z]/g, ""))).toEqual(["bread", "milk"]);
    expect(screen.queryByRole("button", { name: "Save" })).toBeNull();

    fireEvent.click(screen.getByRole("checkbox", { name: "milk" }));
    expect(screen.getByRole("checkbox", { name: "milk" })).toHaveProperty("checked", true); // stays until saved
    fireEvent.click(screen.getByRole("button", { name: "Save" }));

    await waitFor(() => expect(sent()).toHaveLength(1));
    expect(sent()[0]).toEqual({
      p_id: "l1",
      p_expected_version: 4,
      p_title: null,
      p_rows: [
        { id: "aaaaa", text: "milk", done: true, priority: 2 },
        { id: "bbbbb", text: "bread", done: false, priority: 3 },
        { id: "ccccc", text: "eggs", done: true, priority: 1 },
      ],
    });
    await waitFor(() => expect(screen.queryByRole("checkbox", { name: "milk" })).toBeNull());
  });

  it("saves an edit with the trimmed title and cleaned rows against the version the last save made", async () => {
    draw();
    await screen.findByText("Has important");
    fireEvent.click(screen.getByRole("checkbox", { name: "milk" }));
    fireEvent.click(screen.getByRole("button", { name: "Save" }));
    await waitFor(() => expect(sent()).toHaveLength(1));
    host.answers["items.call"] = 6;

    fireEvent.click(await screen.findByRole("button", { name: "Edit" }));
    fireEvent.change(screen.getByLabelText("Title"), { target: { value: "  Shop  " } });
    const fields = screen.getAllByRole("textbox", { name: "Add item" }) as HTMLInputElement[];
    fireEvent.change(fields[0], { target: { value: "   " } });
    fireEvent.click(screen.getByRole("button", { name: "Done" }));

    await waitFor(() => expect(sent()).toHaveLength(2));
    expect(sent()[1]).toMatchObject({ p_expected_version: 5, p_title: "Shop" });
    expect((sent()[1].p_rows as Array<{ id: string }>).map((r) => r.id)).toEqual(["aaaaa", "ccccc"]);
  });

  it("on a version conflict tells the user, drops the changes and reads the list again", async () => {
    host.answers["items.call"] = appFailure("STALE_VERSION", { key: "misc.err.staleVersion" });
    draw();
    await screen.findByText("Has important");
    fireEvent.click(screen.getByRole("checkbox", { name: "milk" }));
    host.answers["items.rows"] = { rows: [...kStored, { id: "ddddd", text: "tea", done: false }], version: 7 };
    fireEvent.click(screen.getByRole("button", { name: "Save" }));

    await screen.findByText("tea");
    expect(notices.get()?.text).toBeTruthy();
    expect(screen.getByRole("checkbox", { name: "milk" })).toHaveProperty("checked", false);
    expect(screen.queryByRole("button", { name: "Save" })).toBeNull();
  });

  it("keeps the connection warm while in edit mode or changed, and lets go after cancel, save or closing", async () => {
    const view = draw();
    await screen.findByText("Has important");
    expect(warmth()).toEqual([]);

    fireEvent.click(screen.getByRole("button", { name: "Edit" }));
    await waitFor(() => expect(warmth()).toEqual([true]));
    fireEvent.click(screen.getByRole("button", { name: "Cancel" }));
    await waitFor(() => expect(warmth()).toEqual([true, false]));

    fireEvent.click(screen.getByRole("checkbox", { name: "milk" })); // changed in view mode
    await waitFor(() => expect(warmth()).toEqual([true, false, true]));
    fireEvent.click(screen.getByRole("button", { name: "Save" }));
    await waitFor(() => expect(sent()).toHaveLength(1));
    await waitFor(() => expect(warmth()).toEqual([true, false, true, false]));

    fireEvent.click(await screen.findByRole("button", { name: "Edit" }));
    await waitFor(() => expect(warmth()).toHaveLength(5));
    view.unmount();
    expect(warmth()).toEqual([true, false, true, false, true, false]);
  });

  it("in edit mode Enter adds a focused empty row after the row, and Backspace there takes it away again", async () => {
    draw();
    fireEvent.click(await screen.findByRole("button", { name: "Edit" }));
    const fields = () => screen.getAllByRole("textbox", { name: "Add item" }) as HTMLInputElement[];
    expect(fields().map((f) => f.value)).toEqual(["bread", "milk"]);
    fireEvent.keyDown(fields()[1], { key: "Enter" });
    await waitFor(() => expect(fields().map((f) => f.value)).toEqual(["bread", "milk", ""]));
    await waitFor(() => expect(document.activeElement).toBe(fields()[2]));
    fireEvent.keyDown(fields()[2], { key: "Backspace" });
    await waitFor(() => expect(fields().map((f) => f.value)).toEqual(["bread", "milk"]));
    await waitFor(() => expect(document.activeElement).toBe(fields()[1]));
    expect(screen.getByRole("button", { name: "Save" })).toHaveProperty("disabled", true);
  });
});
