// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import type { ItemCard } from "../../../bridge/engineApi";
import { LocaleProvider } from "../../../foundation/LocaleProvider";
import { prefsStore } from "../../../foundation/prefs";
import { ScriptedHost } from "../../../testing/scriptedHost";
import "../registerNote";
import NoteCard from "./NoteCard";

const kNote = "00000000-0000-4000-8000-000000000001";
const refId = (i: number) => `10000000-0000-4000-8000-${String(i).padStart(12, "0")}`;

const card = (body: string, version = 4): ItemCard => ({
  item: { id: kNote, title: "Plan", type: "note", version },
  details: { body },
  my_level: "owner",
  trashed_at: null,
  owners: [],
  grantees: null,
});

// The editor measures the cursor to scroll it into view; jsdom lays nothing out.
for (const proto of [Element.prototype, Range.prototype] as Array<{
  getClientRects?: unknown;
  getBoundingClientRect?: unknown;
}>) {
  proto.getClientRects ??= () => [];
  proto.getBoundingClientRect ??= () => new DOMRect();
}

let host: ScriptedHost;
let pendingSave: ((version: number) => void) | null;

beforeEach(() => {
  prefsStore.state.set({ ready: true, data: { "i18n.lang": "en" } });
  pendingSave = null;
  host = new ScriptedHost({
    "prefs.environment": null,
    "items.card": card("<p>Hello</p>"),
    "items.briefs": ({ ids }: { ids: string[] }) =>
      ids.map((id, i) => (i === 0 ? null : i === 1 ? { unknown: true } : { id, type: "task", title: `Task ${i}` })),
    "items.call": () => new Promise((resolve) => (pendingSave = resolve)),
  }).install();
});

afterEach(() => {
  cleanup();
  delete window.korvalenIpc;
});

const draw = () =>
  render(
    <LocaleProvider signedIn={true}>
      <NoteCard itemId={kNote} version={4} stale={false} onLiveTitle={() => {}} />
    </LocaleProvider>,
  );

describe("the note card", () => {
  it("asks the briefs of twenty references in one call and shows each answer", async () => {
    const refs = Array.from({ length: 20 }, (_, i) => `<a data-item="${refId(i)}" data-label="L${i}">L${i}</a>`).join(" ");
    host.answers["items.card"] = card(`<p>${refs}</p>`);
    draw();
    await waitFor(() => expect(screen.getAllByTestId("item-ref").filter((n) => n.dataset.state === "shown")).toHaveLength(18));
    const calls = host.argsOf("items.briefs") as Array<{ ids: string[] }>;
    expect(calls).toHaveLength(1);
    expect([...calls[0].ids].sort()).toEqual(Array.from({ length: 20 }, (_, i) => refId(i)));
    const shown = (i: number) => screen.getAllByTestId("item-ref")[i].textContent;
    const answerOf = (i: number) => calls[0].ids.indexOf(refId(i));
    const order = [0, 1, 2].map((k) => Array.from({ length: 20 }, (_, i) => i).find((i) => answerOf(i) === k)!);
    expect(shown(order[0])).toBe("no access");
    expect(shown(order[1])).toBe(`L${order[1]}`); // unknown: the stored label, asked again later
    expect(shown(order[2])).toBe(`Task 2`);

    act(() => host.emit("sync.snapshot", {}));
    await waitFor(() => expect(host.argsOf("items.briefs")).toHaveLength(2));
    expect(host.argsOf("items.briefs")[1]).toEqual({ ids: [refId(order[1])] });
  });

  it("keeps what is typed during a save unsaved and stays in edit mode", async () => {
    draw();
    fireEvent.click(await screen.findByRole("button", { name: "Edit" }));
    const title = screen.getByLabelText("Note title");
    fireEvent.change(title, { target: { value: "Plan B" } });
    const status = screen.getByTestId("note-status");
    expect(status.textContent).toBe("not saved");
    fireEvent.click(screen.getByRole("button", { name: "Done" }));
    await waitFor(() => expect(status.textContent).toBe("saving…"));
    fireEvent.change(title, { target: { value: "Plan C" } });
    await waitFor(() => expect(pendingSave).not.toBeNull());
    act(() => pendingSave!(5));
    await waitFor(() => expect(status.getAttribute("data-status")).toBe("editing"));
    expect(status.textContent).toBe("not saved");
    expect(screen.getByLabelText("Note title")).toBeTruthy(); // still editing
    expect(host.argsOf("items.call")).toEqual([
      {
        fn: "update_item",
        args: { p_id: kNote, p_expected_version: 4, p_title: "Plan B", p_body: "<p>Hello</p>" },
      },
    ]);
  });

  it("keeps a stored file's image through an edit and shows a web image without a referrer", async () => {
    const file = refId(90);
    const variant = refId(91);
    host.answers["items.card"] = card(
      `<p>a <img data-file="${file}" data-variant="${variant}" data-label="plan.png"> b <img src="https://a.io/x.png"></p>`,
    );
    draw();
    expect((await screen.findByTestId("note-image-file")).textContent).toBe("plan.png");
    expect(document.querySelector('img[src="https://a.io/x.png"]')?.getAttribute("referrerpolicy")).toBe("no-referrer");
    fireEvent.click(screen.getByRole("button", { name: "Edit" }));
    fireEvent.change(screen.getByLabelText("Note title"), { target: { value: "Plan B" } });
    fireEvent.click(screen.getByRole("button", { name: "Done" }));
    await waitFor(() => expect(pendingSave).not.toBeNull());
    const sent = (host.argsOf("items.call")[0] as { args: { p_body: string } }).args.p_body;
    expect(sent).toContain(`data-file="${file}"`);
    expect(sent).toContain(`data-variant="${variant}"`);
    expect(sent).toContain('src="https://a.io/x.png"');
  });

  it("keeps what is typed when a read that began before Edit lands", async () => {
    const { rerender } = draw();
    await screen.findByRole("button", { name: "Edit" });
    let answer: (value: ItemCard) => void = () => {};
    host.answers["items.card"] = () => new Promise((resolve) => (answer = resolve));
    rerender(
      <LocaleProvider signedIn={true}>
        <NoteCard itemId={kNote} version={5} stale={false} onLiveTitle={() => {}} />
      </LocaleProvider>,
    );
    await waitFor(() => expect(host.argsOf("items.card")).toHaveLength(2));
    fireEvent.click(screen.getByRole("button", { name: "Edit" }));
    fireEvent.change(screen.getByLabelText("Note title"), { target: { value: "Plan B" } });
    await act(async () => answer({ ...card("<p>Changed elsewhere</p>", 5), item: { ...card("", 5).item, title: "Other" } }));
    expect((screen.getByLabelText("Note title") as HTMLInputElement).value).toBe("Plan B");
    expect(screen.queryByText("Changed elsewhere")).toBeNull();
    expect(screen.getByText("Hello")).toBeTruthy();
  });

  it("disables Done while the title is blank", async () => {
    draw();
    fireEvent.click(await screen.findByRole("button", { name: "Edit" }));
    fireEvent.change(screen.getByLabelText("Note title"), { target: { value: "  " } });
    expect((screen.getByRole("button", { name: "Done" }) as HTMLButtonElement).disabled).toBe(true);
  });
});
