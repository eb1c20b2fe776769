// @vitest-environment jsdom
import { cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeAll, describe, expect, it, vi } from "vitest";
import type { SortOrder } from "../bridge/engineApi";
import { LocaleProvider } from "../foundation/LocaleProvider";
import { prefsStore } from "../foundation/prefs";
import { SortMenu } from "./ListTools";

beforeAll(() => prefsStore.state.set({ ready: true, data: { "i18n.lang": "en" } }));
afterEach(cleanup);

function show(order: SortOrder | undefined, onChoose = vi.fn()) {
  render(
    <LocaleProvider signedIn={true}>
      <SortMenu order={order} onChoose={onChoose} />
    </LocaleProvider>,
  );
  return onChoose;
}

describe("the sort menu", () => {
  it("offers the fields the engine answered for the section and hands back one change", async () => {
    const onChoose = show({ field: "urgency", dir: "desc", fields: ["urgency", "name", "created", "updated"] });
    fireEvent.click(await screen.findByRole("button", { name: /By urgency/ }));
    const items = (await screen.findAllByRole("menuitem")).map((item) => item.textContent);
    expect(items.filter(Boolean)).toEqual([
      "By urgency",
      "By name",
      "By creation date",
      "By modified date",
      "Ascending",
      "Descending",
    ]);
    fireEvent.click(screen.getByRole("menuitem", { name: "By name" }));
    expect(onChoose).toHaveBeenCalledWith({ field: "name", dir: "desc" });
  });

  it("waits for the first answer before it shows", () => {
    show(undefined);
    expect(screen.queryByRole("button")).toBeNull();
  });
});
