// @vitest-environment jsdom
import { cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import type { ItemRow } from "../../../bridge/engineApi";
import { LocaleProvider } from "../../../foundation/LocaleProvider";
import { prefsStore } from "../../../foundation/prefs";
import { kRowHeight } from "../../../lists/ItemList";
import { ScriptedHost } from "../../../testing/scriptedHost";
import "../registerNote";
import { InsertDialog } from "./InsertDialog";

const kNote = "00000000-0000-4000-8000-000000000001";
const kOther = "00000000-0000-4000-8000-000000000002";
const noteRow = (id: string, title: string): ItemRow => ({ id, type: "note", title, version: 1, created_at: "" });

let host: ScriptedHost;
beforeAll(() => {
  // jsdom lays nothing out: the picker's rows are one row high in a window of ten.
  vi.spyOn(Element.prototype, "getBoundingClientRect").mockImplementation(
    () => ({ top: 0, left: 0, bottom: kRowHeight, right: 800, width: 800, height: kRowHeight, x: 0, y: 0 }) as DOMRect,
  );
  Object.defineProperty(HTMLElement.prototype, "offsetHeight", { configurable: true, get: () => kRowHeight });
  Object.defineProperty(HTMLElement.prototype, "clientHeight", { configurable: true, get: () => 10 * kRowHeight });
});
beforeEach(() => {
  prefsStore.state.set({ ready: true, data: { "i18n.lang": "en" } });
  host = new ScriptedHost({
    "prefs.environment": null,
    "items.list": { items: [noteRow(kNote, "This note"), noteRow(kOther, "Other note")], held: {} },
  }).install();
});
afterEach(() => {
  cleanup();
  delete window.korvalenIpc;
});

describe("the insert dialog", () => {
  it("offers the chosen type's items without the note being edited, and hands over the pick", async () => {
    const picked: string[] = [];
    render(
      <LocaleProvider signedIn={true}>
        <InsertDialog noteId={kNote} onPicked={(id) => picked.push(id)} onClose={() => {}} />
      </LocaleProvider>,
    );
    fireEvent.click(await screen.findByRole("button", { name: "note" }));
    fireEvent.click(await screen.findByText("Other note"));
    expect(screen.queryByText("This note")).toBeNull();
    expect(host.argsOf("items.list")).toEqual([{ args: { p_types: ["note"] } }]);
    expect(picked).toEqual([kOther]);
  });
});
