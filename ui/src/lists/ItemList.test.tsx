// @vitest-environment jsdom
import { cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeAll, describe, expect, it, vi } from "vitest";
import type { ItemRow } from "../bridge/engineApi";
import { LocaleProvider } from "../foundation/LocaleProvider";
import { prefsStore } from "../foundation/prefs";
import { registerItemType, type ListRowProps } from "../shell/itemTypes";
import { ItemList, kRowHeight } from "./ItemList";

function ProbeRow({ row, mode }: ListRowProps) {
  return <div data-testid="probe">{`${mode}:${row.title}`}</div>;
}

beforeAll(() => {
  registerItemType({ type: "probe", listRow: ProbeRow });
  // jsdom lays nothing out: every row is one row high, the window as tall as jsdom says.
  vi.spyOn(Element.prototype, "getBoundingClientRect").mockImplementation(
    () => ({ top: 0, left: 0, bottom: kRowHeight, right: 800, width: 800, height: kRowHeight, x: 0, y: 0 }) as DOMRect,
  );
  Object.defineProperty(HTMLElement.prototype, "offsetHeight", { configurable: true, get: () => kRowHeight });
  Object.defineProperty(HTMLElement.prototype, "offsetWidth", { configurable: true, get: () => 800 });
  Object.defineProperty(HTMLElement.prototype, "clientHeight", { configurable: true, get: () => 10 * kRowHeight });
  prefsStore.state.set({ ready: true, data: { "i18n.lang": "en" } });
});

afterEach(cleanup);

const rows = (n: number, type: string): ItemRow[] =>
  Array.from({ length: n }, (_, i) => ({ id: `id-${i}`, type, title: i === 1 ? null : `row ${i}`, version: 1, created_at: "" }));

function show(list: ItemRow[], mode: "section" | "pick", onOpen: (id: string) => void = () => {}) {
  render(
    <LocaleProvider signedIn={true}>
      <ItemList rows={list} mode={mode} onOpen={onOpen} aria-label="items" empty={<p>nothing</p>} />
    </LocaleProvider>,
  );
}

describe("the item list", () => {
  it("draws only the rows in view of a long list, with the type's own row", async () => {
    show(rows(10_000, "probe"), "section");
    const drawn = await screen.findAllByTestId("probe");
    expect(drawn.length).toBeGreaterThan(0);
    expect(drawn.length).toBeLessThan(100);
    expect(drawn[0].textContent).toBe("section:row 0");
  });

  it("draws the generic row for a type without its own, untitled items by the untitled text", async () => {
    const opened: string[] = [];
    show(rows(3, "note"), "pick", (id) => opened.push(id));
    fireEvent.click(await screen.findByText("Untitled"));
    expect(opened).toEqual(["id-1"]);
    expect(screen.getAllByText("note")).toHaveLength(3);
  });

  it("shows the empty text without rows", () => {
    show([], "section");
    expect(screen.getByText("nothing")).toBeTruthy();
  });
});
