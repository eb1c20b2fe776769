// @vitest-environment jsdom
import { cleanup, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { LocaleProvider } from "../foundation/LocaleProvider";
import { prefsStore } from "../foundation/prefs";
import { ScriptedHost } from "../testing/scriptedHost";
import { BundleDialog } from "./BundleDialog";
import type { BundleRow } from "./bundle";
import { notices } from "./notice";
import type { TrashedTaskStatus } from "./restoreStatus";

const bundleRow = (id: string, type: string, title: string): BundleRow => ({
  id,
  type,
  title,
  default_on: true,
  applicable: true,
  live: false,
  is_trashed: true,
  is_hidden: false,
  held: false,
});

let host: ScriptedHost;
let statusCall: unknown;

beforeEach(() => {
  prefsStore.state.set({ ready: true, data: { "i18n.lang": "en" } });
  statusCall = null;
  host = new ScriptedHost({
    "items.call": (args: unknown) => {
      const { fn } = args as { fn: string };
      if (fn === "bundle_preview") return [bundleRow("t1", "task", "Pay rent"), bundleRow("n1", "note", "Receipt")];
      if (fn === "update_task_details") return statusCall ?? 8;
      return null;
    },
    "items.body": { version: 7, details: {} },
    "prefs.set": null,
  }).install();
  notices.set(null);
});

afterEach(() => {
  cleanup();
  delete window.korvalenIpc;
});

function restore(itemId: string, taskStatus: TrashedTaskStatus | undefined) {
  const applied: string[][] = [];
  render(
    <LocaleProvider signedIn={true}>
      <BundleDialog
        mode="restore"
        itemId={itemId}
        taskStatus={taskStatus}
        onClose={() => {}}
        onApplied={(ids) => applied.push(ids)}
      />
    </LocaleProvider>,
  );
  return applied;
}

const calledFns = () => host.argsOf("items.call").map((a) => (a as { fn: string }).fn);

async function choose(status: string) {
  fireEvent.mouseDown(await screen.findByRole("combobox", { name: "Status after restoring" }));
  fireEvent.click(within(screen.getByRole("listbox")).getByRole("option", { name: status }));
}

describe("restoring a task offers the status it gets back", () => {
  const cases: Array<{
    name: string;
    task: TrashedTaskStatus;
    remembered?: string;
    pick?: string;
    preset: string;
    written: string | null;
  }> = [
    { name: "kept as it is", task: { current: "done" }, preset: "completed", written: null },
    { name: "changed by the user", task: { current: "done" }, pick: "to do", preset: "completed", written: "todo" },
    {
      name: "preset to the status before trashing",
      task: { current: "done", whenTrashed: "in_progress" },
      preset: "in progress",
      written: "in_progress",
    },
    { name: "without a known status", task: { current: null }, preset: "to do", written: "todo" },
    {
      name: "preset to the status the engine remembers from the complete that trashed it",
      task: { current: "done" },
      remembered: "in_progress",
      preset: "in progress",
      written: "in_progress",
    },
  ];
  for (const c of cases) {
    it(c.name, async () => {
      host.answers["tasks.whenTrashed"] = c.remembered ?? null;
      const applied = restore("t1", c.task);
      const select = await screen.findByRole("combobox", { name: "Status after restoring" });
      await waitFor(() => expect(select.textContent).toBe(c.preset));
      if (c.pick) await choose(c.pick);
      fireEvent.click(screen.getByRole("button", { name: "Restore (2)" }));
      await waitFor(() => expect(applied).toEqual([["t1", "n1"]]));
      expect(host.argsOf("items.call")[1]).toEqual({ fn: "restore_items", args: { p_ids: ["t1", "n1"] } });
      if (c.written === null) expect(calledFns()).not.toContain("update_task_details");
      else
        expect(host.argsOf("items.call")[2]).toMatchObject({
          fn: "update_task_details",
          args: { p_id: "t1", p_expected_version: 7, p_status: c.written, p_title: null, p_clear: [] },
        });
    });
  }

  it("keeps the restore and says so when the status cannot be written", async () => {
    statusCall = new Error("STALE_VERSION");
    const applied = restore("t1", { current: "done" });
    await choose("cancelled");
    fireEvent.click(screen.getByRole("button", { name: "Restore (2)" }));
    await waitFor(() => expect(applied).toHaveLength(1));
    expect(notices.get()?.text).toMatch(/^Couldn’t save: this item was changed somewhere else/);
  });

  it("offers no status for other items, nor when the task stays in the trash", async () => {
    restore("n1", undefined);
    await screen.findByText("Receipt");
    expect(screen.queryByRole("combobox")).toBeNull();
    cleanup();

    const applied = restore("t1", { current: "todo" });
    await choose("completed");
    fireEvent.click(screen.getByRole("checkbox", { name: "Pay rent" }));
    fireEvent.click(screen.getByRole("button", { name: "Restore (1)" }));
    await waitFor(() => expect(applied).toEqual([["n1"]]));
    expect(calledFns()).not.toContain("update_task_details");
  });
});
