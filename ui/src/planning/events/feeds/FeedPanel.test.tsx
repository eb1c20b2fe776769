// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { LocaleProvider } from "../../../foundation/LocaleProvider";
import { prefsStore } from "../../../foundation/prefs";
import { ScriptedHost } from "../../../testing/scriptedHost";
import type { FeedStatus } from "./feedCalls";
import { FeedPanel } from "./FeedPanel";

const kCalendar = "5a1c0c9e-0000-4000-8000-00000000000c";
const kUrl = "https://cal.example.org/team.ics";
const waiting: FeedStatus = { url: kUrl, ok_at: null, error: null, events: 0, refresh_hours: 6 };
const fetched: FeedStatus = { ...waiting, ok_at: "2026-12-18T07:00:00.000Z", events: 3 };

beforeEach(() => {
  vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "Date"] });
  prefsStore.state.set({ ready: true, data: { "i18n.lang": "en" } });
});

afterEach(() => {
  cleanup();
  vi.useRealTimers();
  delete window.korvalenIpc;
});

/** A host whose `feeds.status` answers the given statuses in turn, then the last one again. */
function feedHost(statuses: Array<FeedStatus | null>) {
  let next = 0;
  return new ScriptedHost({
    "feeds.status": () => statuses[Math.min(next++, statuses.length - 1)],
    "feeds.refresh": null,
    "feeds.setRefresh": null,
    "sync.refreshType": null,
    "sync.state": { active: true, meta: {}, generation: 1, staleTypes: [], progress: null },
    "prefs.environment": null,
  }).install();
}

const onChanged = vi.fn();

async function showPanel() {
  render(
    <LocaleProvider signedIn={true}>
      <FeedPanel itemId={kCalendar} onChanged={onChanged} />
    </LocaleProvider>,
  );
  await act(() => vi.advanceTimersByTimeAsync(0));
}

/** Lets `ms` pass in steps of at most 5 s, so the panel can set its next timer after each read. */
async function wait(ms: number) {
  for (let left = ms; left >= 0; left -= 5_000) await act(() => vi.advanceTimersByTimeAsync(Math.min(left, 5_000)));
}
const statusReads = (host: ScriptedHost) => host.argsOf("feeds.status").length;

describe("subscription panel", () => {
  it("draws nothing for a calendar that is not a subscription", async () => {
    feedHost([null]);
    await showPanel();
    expect(screen.queryByTestId("feed-panel")).toBeNull();
  });

  it("reads a waiting subscription every 5 s until the first answer, then stops and reads its events", async () => {
    const host = feedHost([waiting, waiting, fetched]);
    await showPanel();
    expect(screen.getByTestId("feed-state").textContent).toBe("Waiting for the first update…");
    await wait(4_999);
    expect(statusReads(host)).toBe(1);
    await wait(1);
    expect(statusReads(host)).toBe(2);
    await wait(5_000);
    expect(statusReads(host)).toBe(3);
    expect(screen.getByTestId("feed-state").textContent).toMatch(/^Updated .* · events: 3$/);
    expect(host.argsOf("sync.refreshType")).toEqual([{ type: "event" }]);
    expect(onChanged).toHaveBeenCalled();
    await wait(60_000);
    expect(statusReads(host)).toBe(3);
  });

  it("stops polling when the panel goes, and after 10 minutes of waiting", async () => {
    const host = feedHost([waiting]);
    await showPanel();
    cleanup();
    await wait(30_000);
    expect(statusReads(host)).toBe(1);

    await showPanel();
    const before = statusReads(host);
    await wait(10 * 60_000);
    const reads = statusReads(host);
    expect(reads - before).toBe(120);
    await wait(60_000);
    expect(statusReads(host)).toBe(reads);
  });

  it("updates on demand: tells the user, and reads the status and the events again 6 s later", async () => {
    const host = feedHost([fetched]);
    await showPanel();
    fireEvent.click(screen.getByRole("button", { name: "Update now" }));
    await wait(0);
    expect(host.argsOf("feeds.refresh")).toEqual([{ calendar: kCalendar }]);
    await wait(5_999);
    expect(statusReads(host)).toBe(1);
    expect(host.argsOf("sync.refreshType")).toEqual([]);
    await wait(1);
    expect(statusReads(host)).toBe(2);
    expect(host.argsOf("sync.refreshType")).toEqual([{ type: "event" }]);
  });

  it("sets the refresh interval and reads the status again", async () => {
    const host = feedHost([fetched, { ...fetched, refresh_hours: 24 }]);
    await showPanel();
    fireEvent.mouseDown(screen.getByRole("combobox", { name: "How often to update" }));
    fireEvent.click(screen.getByRole("option", { name: "Once a day" }));
    await wait(0);
    expect(host.argsOf("feeds.setRefresh")).toEqual([{ calendar: kCalendar, hours: 24 }]);
    expect(statusReads(host)).toBe(2);
    expect(screen.getByRole("combobox", { name: "How often to update" }).textContent).toBe("Once a day");
  });
});
