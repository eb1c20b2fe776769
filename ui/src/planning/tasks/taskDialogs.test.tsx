// @vitest-environment jsdom
import { cleanup, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import type { CompleteQuestion, TaskForm, TaskSaveArgs } from "../../bridge/engineApi";
import { createCatalogue } from "../../foundation/i18n/i18n";
import { LocaleProvider } from "../../foundation/LocaleProvider";
import { prefsStore } from "../../foundation/prefs";
import { notices } from "../../lists/notice";
import { DialogLayer } from "../../shell/dialogLayer";
import { ScriptedHost } from "../../testing/scriptedHost";
import { completeConfirmKey } from "./CompleteDialog";
import "./registerTask";
import { saveTask, setTaskStatus } from "./taskActions";

const t = createCatalogue("en").t;
let host: ScriptedHost;

beforeEach(() => {
  prefsStore.state.set({ ready: true, data: { "i18n.lang": "en" } });
  notices.set(null);
  host = new ScriptedHost({ "prefs.environment": null }).install();
  render(
    <LocaleProvider signedIn={true}>
      <DialogLayer />
    </LocaleProvider>,
  );
});

afterEach(() => {
  cleanup();
  delete window.korvalenIpc;
});

const question = (patch: Partial<CompleteQuestion> = {}): CompleteQuestion => ({
  status: "done",
  subtasks: [],
  canTrash: true,
  trashDays: 30,
  ...patch,
});

describe("the complete dialog", () => {
  it.each([
    ["done", true, true, "Move to trash"],
    ["done", true, false, "Complete"],
    ["cancelled", true, false, "Cancel task"],
    ["cancelled", true, true, "Move to trash"],
    // Where the task cannot be trashed the box is not there, whatever its state.
    ["done", false, true, "Complete"],
  ] as const)("%s, can trash %s, trash ticked %s: the button reads %j", (status, canTrash, trash, text) => {
    expect(t(completeConfirmKey(question({ status, canTrash }), trash))).toBe(text);
  });

  it("sends the ticked subtasks and the trash choice, and tells the subtasks that failed", async () => {
    host.answers["tasks.setStatus"] = {
      ask: "complete",
      complete: question({
        subtasks: [
          { id: "s1", title: "Water plants" },
          { id: "s2", title: "Feed the cat" },
        ],
      }),
    };
    host.answers["tasks.complete"] = { version: 5, failures: [{ id: "s1", text: { key: null, text: "no rights here" } }] };
    const done = setTaskStatus("t1", "done", t);

    const dialog = await screen.findByRole("dialog", { name: "Complete the task?" });
    expect(within(dialog).getByText("It has repeating subtasks — stop them too?")).toBeTruthy();
    expect(within(dialog).getByText("It can be restored from the trash within 30 days")).toBeTruthy();
    const box = (name: string) => within(dialog).getByRole("checkbox", { name }) as HTMLInputElement;
    expect([box("Water plants").checked, box("Feed the cat").checked, box("Move to trash").checked]).toEqual([true, true, true]);
    expect(within(dialog).getByRole("button", { name: "Move to trash" })).toBeTruthy();

    fireEvent.click(box("Feed the cat"));
    fireEvent.click(box("Move to trash"));
    fireEvent.click(within(dialog).getByRole("button", { name: "Complete" }));

    await expect(done).resolves.toEqual({ trashed: false });
    expect(host.argsOf("tasks.complete")).toEqual([{ id: "t1", status: "done", subtasks: ["s1"], trash: false }]);
    expect(notices.get()?.text).toBe("no rights here");
    await waitFor(() => expect(screen.queryByRole("dialog")).toBeNull());
  });

  it("sends nothing when closed without confirming", async () => {
    host.answers["tasks.setStatus"] = { ask: "complete", complete: question({ status: "cancelled" }) };
    const done = setTaskStatus("t1", "cancelled", t);
    const dialog = await screen.findByRole("dialog", { name: "Cancel the task?" });
    fireEvent.click(within(dialog).getByRole("button", { name: "Cancel" }));
    await expect(done).resolves.toEqual({ trashed: false });
    expect(host.argsOf("tasks.complete")).toEqual([]);
  });
});

describe("the missed dialog", () => {
  const missed = (dates: string[]) => ({
    id: "t1",
    title: "Pay rent",
    timed: false,
    rows: dates.map((date, i) => ({
      date,
      due: new Date(`${date}T00:00:00`).toISOString(),
      status: i === 0 ? "in_progress" : "todo",
    })),
  });

  it("opens when a status meets several missed times, acts on the selected ones and closes once none is left", async () => {
    host.answers["tasks.setStatus"] = { ask: "missed" };
    host.answers["tasks.missed"] = missed(["2027-01-01", "2027-02-01", "2027-03-01"]);
    host.answers["tasks.setOccurrences"] = () => {
      host.answers["tasks.missed"] = missed([]);
      return { version: 9 };
    };
    const done = setTaskStatus("t1", "done", t);

    const dialog = await screen.findByRole("dialog", { name: "3 missed times" });
    expect(within(dialog).getAllByText("Pay rent")).toHaveLength(3);
    expect(within(dialog).getAllByText(/· in progress$/)).toHaveLength(1);
    expect((within(dialog).getByRole("button", { name: "Act on 0" }) as HTMLButtonElement).disabled).toBe(true);

    fireEvent.click(within(dialog).getByRole("checkbox", { name: "All" }));
    fireEvent.click(within(dialog).getByRole("button", { name: "Act on 3" }));
    const menu = await screen.findByRole("menu");
    expect(
      within(menu)
        .getAllByRole("menuitem")
        .map((item) => item.textContent),
    ).toEqual(["completed", "in progress", "cancelled", "to do"]);
    fireEvent.click(within(menu).getByRole("menuitem", { name: "completed" }));

    await done;
    expect(host.argsOf("tasks.setOccurrences")).toEqual([
      { id: "t1", dates: ["2027-01-01", "2027-02-01", "2027-03-01"], status: "done" },
    ]);
    await waitFor(() => expect(screen.queryByRole("dialog")).toBeNull());
  });

  it("offers a row the statuses other than its own, and moves it to the day picked", async () => {
    host.answers["tasks.missed"] = missed(["2027-01-01", "2027-02-01"]);
    host.answers["tasks.setStatus"] = { ask: "missed" };
    host.answers["tasks.move"] = { version: 10 };
    const done = setTaskStatus("t1", "done", t);
    const dialog = await screen.findByRole("dialog", { name: "2 missed times" });
    fireEvent.click(within(dialog).getAllByText("Pay rent")[1]);
    const menu = await screen.findByRole("menu");
    const items = within(menu).getAllByRole("menuitem");
    expect(items.map((item) => item.textContent)).toEqual(["completed", "in progress", "cancelled", "Move"]);

    fireEvent.click(within(menu).getByRole("menuitem", { name: "Move" }));
    // The picker loads on first use.
    const picker = await screen.findByRole("dialog", { name: "Move this time" }, { timeout: 15_000 });
    // A date-only task moves to a day; the picker starts on the time's own day.
    fireEvent.click(within(picker).getByRole("button", { name: "Move" }));
    await waitFor(() => expect(host.argsOf("tasks.move")).toEqual([{ id: "t1", date: "2027-02-01", to: "2027-02-01" }]));

    fireEvent.click(within(dialog).getByRole("button", { name: "Close" }));
    await done;
    await waitFor(() => expect(screen.queryByRole("dialog")).toBeNull());
  });
});

describe("saving a task", () => {
  const form = { id: "t1", version: 4 } as TaskForm;
  const args: TaskSaveArgs = {
    id: "t1",
    version: 4,
    base: form,
    title: "Pay rent",
    status: "done",
    priority: null,
    when: { timed: false, startD: "", dueD: "2027-01-01", startT: "09:00", dueT: "18:00", tz: "UTC" },
    repeat: { freq: "monthly", interval: 1, until: "" },
  };

  it("answers the series question, then the complete question, and saves with both answers", async () => {
    host.answers["tasks.save"] = (a: unknown) => {
      const confirm = (a as TaskSaveArgs).confirm;
      if (!confirm?.series) return { ask: "series" };
      if (!confirm.complete) return { ask: "complete", complete: question() };
      return { id: "t1", version: 5 };
    };
    const saved = saveTask(args);
    const series = await screen.findByRole("dialog", { name: "Change all repeats?" });
    expect(within(series).getByText("This changes every repeat of this task. Completion marks are kept.")).toBeTruthy();
    fireEvent.click(within(series).getByRole("button", { name: "Change all" }));
    const complete = await screen.findByRole("dialog", { name: "Complete the task?" });
    fireEvent.click(within(complete).getByRole("button", { name: "Move to trash" }));

    await expect(saved).resolves.toEqual({ saved: true, id: "t1", version: 5, trashed: true });
    expect(host.argsOf("tasks.save").map((a) => (a as TaskSaveArgs).confirm)).toEqual([
      undefined,
      { series: true },
      { series: true, complete: { trash: true, subtasks: [] } },
    ]);
  });

  it("saves nothing when the series question is declined", async () => {
    host.answers["tasks.save"] = { ask: "series" };
    const saved = saveTask(args);
    fireEvent.click(
      within(await screen.findByRole("dialog", { name: "Change all repeats?" })).getByRole("button", { name: "Cancel" }),
    );
    await expect(saved).resolves.toEqual({ saved: false });
    expect(host.argsOf("tasks.save")).toHaveLength(1);
  });

  it("stops when the engine asks the same question again after the answer", async () => {
    host.answers["tasks.save"] = { ask: "series" };
    const failed = expect(saveTask(args)).rejects.toThrow(/asked "series" again/);
    const dialog = await screen.findByRole("dialog", { name: "Change all repeats?" });
    fireEvent.click(within(dialog).getByRole("button", { name: "Change all" }));
    await failed;
    expect(host.argsOf("tasks.save")).toHaveLength(2);
  });
});
