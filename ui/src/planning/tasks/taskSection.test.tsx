// @vitest-environment jsdom
import { cleanup, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import type { Listing } from "../../bridge/engineApi";
import { LocaleProvider } from "../../foundation/LocaleProvider";
import { prefsStore } from "../../foundation/prefs";
import { SectionPage } from "../../pages/SectionPage";
import { ScriptedHost } from "../../testing/scriptedHost";
import "./registerTask";

let host: ScriptedHost;
let listing: Listing;

beforeEach(() => {
  prefsStore.state.set({ ready: true, data: { "i18n.lang": "en" } });
  listing = { items: [], held: {}, taskAlert: false };
  host = new ScriptedHost({
    "prefs.environment": null,
    "items.list": () => listing,
    "outbox.state": { sending: 0, failed: [], failedTypes: [] },
    "sync.unwatch": null,
    "sync.stale": false,
    "sync.state": { active: false, meta: null, generation: 0, staleTypes: [] },
    "storage.get": null,
    "storage.set": null,
  }).install();
});

afterEach(() => {
  cleanup();
  delete window.korvalenIpc;
});

const draw = () =>
  render(
    <LocaleProvider signedIn={true}>
      <SectionPage type="task" />
    </LocaleProvider>,
  );

const lastFilter = () => (host.argsOf("items.list").at(-1) as { taskFilter?: string }).taskFilter ?? null;

describe("the task section", () => {
  it("lists through one filter chip at a time, each with its own empty text", async () => {
    draw();
    await screen.findByText("Nothing here yet");
    expect(lastFilter()).toBeNull();

    fireEvent.click(screen.getByRole("button", { name: "Due soon" }));
    await screen.findByText("nothing due soon");
    expect(lastFilter()).toBe("burning");

    fireEvent.click(screen.getByRole("button", { name: "High priority" }));
    await screen.findByText("no important ones");
    expect(lastFilter()).toBe("important");

    fireEvent.click(screen.getByRole("button", { name: "High priority" }));
    await waitFor(() => expect(lastFilter()).toBeNull());
  });

  it("marks the header while the engine says a shown task is late", async () => {
    listing = { ...listing, taskAlert: true };
    draw();
    expect(await screen.findByTestId("task-alert")).toBeTruthy();
  });
});
