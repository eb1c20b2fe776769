// @vitest-environment jsdom
import { cleanup, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import type { SummaryOffer } from "../bridge/engineApi";
import { LocaleProvider } from "../foundation/LocaleProvider";
import { prefsStore } from "../foundation/prefs";
import { syncStore } from "../sync/syncStore";
import { ScriptedHost } from "../testing/scriptedHost";
import { HiddenInvites, hiddenInvites } from "./HiddenInvites";

const offer = (itemId: string, over: Partial<SummaryOffer> = {}): SummaryOffer => ({
  itemId,
  type: "note",
  title: "Plans",
  level: "reader",
  hidden: true,
  fromName: "Ann",
  have: null,
  ...over,
});

const kOffers = [
  offer("a"),
  offer("b", { title: null, fromName: "Bob", level: "owner" }),
  offer("c", { fromName: null }),
  offer("d", { hidden: false }),
];

let host: ScriptedHost;

beforeEach(() => {
  prefsStore.state.set({ ready: true, data: { "i18n.lang": "en" } });
  host = new ScriptedHost({
    "items.call": null,
    "items.session": { badges: {}, changed: [], important: [], commented: [], offers: [] },
  }).install();
  syncStore.view.set({
    ...syncStore.view.get(),
    summary: { badges: {}, changed: [], important: [], commented: [], offers: kOffers },
  });
});

afterEach(() => {
  cleanup();
  syncStore.view.set({ ...syncStore.view.get(), summary: null });
  delete window.korvalenIpc;
});

const show = (filter = "") =>
  render(
    <LocaleProvider signedIn={true}>
      <HiddenInvites filter={filter} />
    </LocaleProvider>,
  );

const rowOf = (id: string) => document.querySelector(`[data-offer-id="${id}"]`) as HTMLElement;

describe("hidden invitations on the hidden page", () => {
  it("lists the hidden offers by title or sender, filtered by name", () => {
    const cases: Array<[string, string[]]> = [
      ["", ["a", "b", "c"]],
      ["BOB", ["b"]],
      ["plan", ["a", "c"]],
      ["nothing", []],
    ];
    for (const [filter, ids] of cases)
      expect(
        hiddenInvites(kOffers, filter).map((o) => o.itemId),
        filter,
      ).toEqual(ids);
  });

  it("shows each under its heading and brings it back with Unhide", async () => {
    show();
    const section = await screen.findByRole("region", { name: "Hidden invitations" });
    expect(within(section).getByRole("heading", { name: "Hidden invitations" })).toBeTruthy();
    expect(within(rowOf("a")).getByText("Invitation · Ann")).toBeTruthy();
    expect(within(rowOf("b")).getByText("Bob")).toBeTruthy();
    expect(within(rowOf("c")).getByText("Invitation · —")).toBeTruthy();
    expect(rowOf("d")).toBeNull();

    fireEvent.click(within(rowOf("b")).getByRole("button", { name: "Unhide" }));
    await waitFor(() => expect(host.argsOf("items.session")).toHaveLength(1));
    expect(host.argsOf("items.call")).toEqual([{ fn: "hide_offer", args: { p_scope: "b", p_hidden: false } }]);
    await waitFor(() => expect(screen.queryByRole("region")).toBeNull());
  });

  it("keeps the row and shows the failure's text when Unhide fails", async () => {
    host.answers["items.call"] = new Error("NOT_FOUND");
    show();
    fireEvent.click(within(rowOf("a")).getByRole("button", { name: "Unhide" }));
    expect((await within(rowOf("a")).findByRole("alert")).textContent).toBe("NOT_FOUND");
  });

  it("shows nothing without hidden offers", () => {
    syncStore.view.set({
      ...syncStore.view.get(),
      summary: { badges: {}, changed: [], important: [], commented: [], offers: [offer("d", { hidden: false })] },
    });
    show();
    expect(screen.queryByRole("region")).toBeNull();
  });
});
