// @vitest-environment jsdom
import { cleanup, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { afterEach, describe, expect, it } from "vitest";
import type { OutboxGroup } from "../bridge/engineApi";
import { LocaleProvider } from "../foundation/LocaleProvider";
import { prefsStore } from "../foundation/prefs";
import { kQuietOutbox, syncStore } from "../sync/syncStore";
import { ScriptedHost } from "../testing/scriptedHost";
import { CardPage } from "./CardPage";

afterEach(() => {
  cleanup();
  delete window.korvalenIpc;
  syncStore.view.set({ ...syncStore.view.get(), outbox: kQuietOutbox });
});

const kId = "9b2f3c1e-0000-4000-8000-000000000001";

function cardHost(answers: Record<string, unknown> = {}) {
  prefsStore.state.set({ ready: true, data: { "i18n.lang": "en" } });
  return new ScriptedHost({
    "items.card": {
      item: { id: kId, title: "Plans", type: "note_folder", version: 3 },
      my_level: "owner",
      trashed_at: null,
      owners: [{ userId: "u1", name: "Ann", isMe: true }],
      grantees: [],
      mentions: [],
    },
    "outbox.group": null,
    "items.list": { items: [], held: {} },
    "items.call": null,
    "items.history": [],
    "sync.watch": null,
    "sync.unwatch": null,
    "sync.stale": false,
    "items.markSeen": true,
    "outbox.retry": null,
    "outbox.discard": null,
    "prefs.environment": null,
    ...answers,
  }).install();
}

const renderCard = () =>
  render(
    <LocaleProvider signedIn={true}>
      <CardPage id={kId} />
    </LocaleProvider>,
  );

describe("item card", () => {
  it("marks the item seen once per version, and holds Save while others' changes wait behind the arrows", async () => {
    const host = cardHost();
    renderCard();
    await screen.findByRole("heading", { name: "Plans" });
    fireEvent.click(screen.getByRole("button", { name: "Edit" }));
    fireEvent.change(screen.getByLabelText("Title"), { target: { value: "Plans 2" } });
    const save = screen.getByRole("button", { name: "Save" });
    expect(save.hasAttribute("disabled")).toBe(false);

    host.answers["sync.stale"] = true;
    host.emit("sync.snapshot", {});
    await screen.findByText(/Orange arrows mean what is shown here has changed/);
    expect(save.hasAttribute("disabled")).toBe(true);

    host.answers["sync.stale"] = false;
    fireEvent.click(screen.getByTestId("card-refresh"));
    await waitFor(() => expect(screen.queryByTestId("card-refresh")).toBeNull());
    expect(save.hasAttribute("disabled")).toBe(false);
    expect(host.argsOf("items.markSeen")).toEqual([{ id: kId }]);
  });

  const failed = (fields: Partial<OutboxGroup>): OutboxGroup => ({
    id: kId,
    state: "failed",
    reason: "network",
    message: "NETWORK:down",
    detail: "down",
    retryable: true,
    title: "Plans",
    changedFields: ["title"],
    sent: 1,
    ops: [{ fn: "update_item", kind: "edit", act: null, ids: null, rel: null }],
    ...fields,
  });

  it.each([
    ["a network failure offers Try again and Discard", failed({}), ["Try again", "Discard"]],
    [
      "a conflict offers Discard only",
      failed({ reason: "stale", retryable: false, message: "STALE_VERSION", detail: "" }),
      ["Discard"],
    ],
  ])("%s", async (_, group, buttons) => {
    const host = cardHost({ "outbox.group": group });
    renderCard();
    const panel = await screen.findByTestId("outbox-failure");
    expect(panel.textContent).toContain("Not saved on the server: title");
    expect([...panel.querySelectorAll("button")].map((b) => b.textContent)).toEqual(buttons);
    fireEvent.click(screen.getByRole("button", { name: buttons[0] }));
    const op = buttons[0] === "Try again" ? "outbox.retry" : "outbox.discard";
    await waitFor(() => expect(host.argsOf(op)).toEqual([{ id: kId }]));
  });

  // A note the card's item holds, as its neighbour groups list it.
  const linkedNote = {
    id: "n1",
    type: "note",
    title: "Draft",
    created_at: "2026-12-01T00:00:00.000Z",
    rel_kind: "belongs_to",
    rel_dir: "in",
  };

  it("marks a neighbour whose link failed to reach the server, with the link's names", async () => {
    cardHost({ "items.list": { items: [linkedNote], held: {} } });
    const link = failed({ id: `rel:n1|${kId}|belongs_to`, ops: [{ fn: "link", kind: "rel", act: null, ids: null, rel: null }] });
    syncStore.view.set({ ...syncStore.view.get(), outbox: { sending: 0, failed: [link], failedTypes: [] } });
    renderCard();
    fireEvent.click(await screen.findByRole("button", { name: "The link wasn't saved on the server" }));
    await screen.findByText("The link “Plans” — “Draft” wasn't saved on the server");
  });

  it("marks a neighbour whose link is still being sent", async () => {
    cardHost({ "items.list": { items: [linkedNote], held: {} } });
    syncStore.view.set({
      ...syncStore.view.get(),
      outbox: { sending: 1, sendingIds: [`rel:${kId}|n1|belongs_to`], failed: [], failedTypes: [] },
    });
    renderCard();
    await screen.findByRole("img", { name: "This link is only on this device so far — sending to the server" });
  });
});
