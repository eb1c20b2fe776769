// @vitest-environment jsdom
import { cleanup, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import type { SessionSummary, SummaryOffer } from "../bridge/engineApi";
import { LocaleProvider } from "../foundation/LocaleProvider";
import { prefsStore } from "../foundation/prefs";
import { syncStore } from "../sync/syncStore";
import { appFailure, ScriptedHost } from "../testing/scriptedHost";
import { OfferRows } from "./OfferRows";

const offer = (over: Partial<SummaryOffer>): SummaryOffer => ({
  itemId: "n1",
  type: "note",
  title: "Plans",
  level: "reader",
  hidden: false,
  fromName: "Ann",
  have: null,
  ...over,
});

const summary = (offers: SummaryOffer[]): SessionSummary => ({ badges: {}, changed: [], important: [], commented: [], offers });

let host: ScriptedHost;

beforeEach(() => {
  prefsStore.state.set({ ready: true, data: { "i18n.lang": "en" } });
  host = new ScriptedHost({ "items.call": null, "items.session": summary([]), "sync.requestRefresh": null }).install();
});

afterEach(() => {
  cleanup();
  syncStore.view.set({ ...syncStore.view.get(), summary: null });
  delete window.korvalenIpc;
});

function show(offers: SummaryOffer[], types = ["note", "note_folder"]) {
  syncStore.view.set({ ...syncStore.view.get(), summary: summary(offers) });
  render(
    <LocaleProvider signedIn={true}>
      <OfferRows types={types} />
    </LocaleProvider>,
  );
}

const rowOf = (id: string) => document.querySelector(`[data-offer-id="${id}"]`) as HTMLElement;

describe("offers above a section's items", () => {
  it("lists the section's offers that are not hidden, each saying what is offered", async () => {
    show([
      offer({ itemId: "a", level: "reader" }),
      offer({ itemId: "b", level: "editor", have: "reader" }),
      offer({ itemId: "c", level: "owner", title: null }),
      offer({ itemId: "d", type: "note_folder", level: "commenter", title: " ", fromName: null }),
      offer({ itemId: "e", hidden: true }),
      offer({ itemId: "f", type: "task" }),
    ]);
    await screen.findByRole("list", { name: "Offers of access" });
    const cases: Array<[string, string, string]> = [
      ["a", "Plans", "access offered: read"],
      ["b", "Plans", "access upgrade: read → editing"],
      ["c", "Ann", "invitation"],
      ["d", "Untitled", "access offered: comments"],
    ];
    for (const [id, name, line] of cases) {
      const row = within(rowOf(id));
      expect(row.getByRole("button", { name })).toBeTruthy();
      expect(row.getByText(line)).toBeTruthy();
    }
    expect(rowOf("e")).toBeNull();
    expect(rowOf("f")).toBeNull();
  });

  it("shows nothing without offers of its types", () => {
    show([offer({ type: "task" })]);
    expect(screen.queryByRole("list")).toBeNull();
  });

  it("accepts with the offered level, declines by scope, then reads the summary again", async () => {
    const offers = [offer({ itemId: "a", level: "editor" }), offer({ itemId: "c", level: "owner" })];
    // The summary keeps an offer until it is declined.
    host.answers["items.session"] = () => {
      const declined = host
        .argsOf("items.call")
        .map((a) => (a as { fn: string }).fn)
        .includes("decline_offer");
      return summary(declined ? [] : offers);
    };
    show(offers);
    const cases: Array<[string, string, object]> = [
      ["a", "Accept", { fn: "accept_offer", args: { p_scope: "a", p_level: "editor" } }],
      ["c", "Accept", { fn: "accept_offer", args: { p_scope: "c", p_level: "owner" } }],
      ["a", "Decline", { fn: "decline_offer", args: { p_scope: "a" } }],
    ];
    for (const [id, button, call] of cases) {
      const before = host.argsOf("items.session").length;
      fireEvent.click(within(rowOf(id)).getByRole("button", { name: button }));
      await waitFor(() => expect(host.argsOf("items.session").length).toBe(before + 1));
      expect(host.argsOf("items.call").at(-1)).toEqual(call);
    }
    expect(host.argsOf("sync.requestRefresh")).toHaveLength(3);
    await waitFor(() => expect(screen.queryByRole("list")).toBeNull());
  });

  it("keeps the offer and shows the failure's text when the call fails", async () => {
    host.answers["items.call"] = appFailure("NETWORK:connection refused", { key: "misc.err.offline" });
    show([offer({ itemId: "a" })]);
    fireEvent.click(within(rowOf("a")).getByRole("button", { name: "Accept" }));
    const alert = await within(rowOf("a")).findByRole("alert");
    expect(alert.textContent).toMatch(/^No connection/);
    expect(host.argsOf("items.session")).toHaveLength(0);
    expect(within(rowOf("a")).getByRole("button", { name: "Accept" }).hasAttribute("disabled")).toBe(false);
  });
});
