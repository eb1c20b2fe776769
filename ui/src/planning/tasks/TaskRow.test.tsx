// @vitest-environment jsdom
import { cleanup, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { LocaleProvider } from "../../foundation/LocaleProvider";
import { prefsStore } from "../../foundation/prefs";
import type { ItemRowView } from "../../shell/itemTypes";
import { keptTrash } from "../../lists/keptRows";
import { DialogLayer } from "../../shell/dialogLayer";
import { ScriptedHost } from "../../testing/scriptedHost";
import "./registerTask";
import { TaskRow } from "./TaskRow";

let host: ScriptedHost;

beforeEach(() => {
  prefsStore.state.set({ ready: true, data: { "i18n.lang": "en" } });
  host = new ScriptedHost({ "prefs.environment": null, "tasks.setPriority": { version: 2 } }).install();
});

afterEach(() => {
  cleanup();
  delete window.korvalenIpc;
});

const taskRow = (patch: Partial<ItemRowView> = {}, details: Record<string, unknown> = {}): ItemRowView => ({
  id: "t1",
  type: "task",
  title: "Pay rent",
  version: 1,
  created_at: "2027-01-01T00:00:00.000Z",
  details: { status: "todo", priority: null, ...details },
  due: { due_at: null, timed: false, recurring: false, missed: 0 },
  nest: { parent: null, depth: 0, children: 0 },
  ...patch,
});

const draw = (row: ItemRowView, trashed = false) => (
  <LocaleProvider signedIn={true}>
    <TaskRow row={row} mode="section" onOpen={() => {}} trashed={trashed} />
  </LocaleProvider>
);

const menuTexts = () =>
  within(screen.getByRole("menu"))
    .getAllByRole("menuitem")
    .map((item) => item.textContent);

describe("a task row", () => {
  it("writes the first missed time with the others counted, in red, with the repeat mark", () => {
    const due = new Date(2020, 0, 1).toISOString();
    render(draw(taskRow({ due: { due_at: due, timed: false, recurring: true, missed: 3 } })));
    const line = screen.getByText(/^since .+ \+2$/);
    expect(line.getAttribute("data-alert")).toBe("true");
    expect(screen.getByTestId("task-repeat")).toBeTruthy();
  });

  it("writes a due ahead plainly, after in progress", () => {
    const due = new Date(2099, 0, 1, 9, 0).toISOString();
    render(draw(taskRow({ due: { due_at: due, timed: true, recurring: false, missed: 0 } }, { status: "in_progress" })));
    expect(screen.getByText("in progress ·")).toBeTruthy();
    expect(screen.getByText(/^due /).getAttribute("data-alert")).toBeNull();
    expect(screen.queryByTestId("task-repeat")).toBeNull();
  });

  it("strikes a closed task's title through, and offers no status or priority once trashed from the list", () => {
    render(draw(taskRow({}, { status: "cancelled" }), true));
    expect(getComputedStyle(screen.getByText("Pay rent")).textDecoration).toContain("line-through");
    expect((screen.getByRole("button", { name: "cancelled" }) as HTMLButtonElement).disabled).toBe(true);
    expect((screen.getByRole("button", { name: "Priority: Normal" }) as HTMLButtonElement).disabled).toBe(true);
  });

  it("offers a task's statuses in task order, and a repeating task's as this time's with its missed times", async () => {
    const { rerender } = render(draw(taskRow()));
    fireEvent.click(screen.getByRole("button", { name: "to do" }));
    expect(menuTexts()).toEqual(["to do", "in progress", "completed", "cancelled"]);
    fireEvent.keyDown(screen.getByRole("menu"), { key: "Escape" });
    await waitFor(() => expect(screen.queryByRole("menu")).toBeNull());

    rerender(draw(taskRow({ due: { due_at: new Date(2020, 0, 1).toISOString(), timed: false, recurring: true, missed: 3 } })));
    fireEvent.click(screen.getByRole("button", { name: "to do" }));
    expect(screen.getByText("Status of this time")).toBeTruthy();
    expect(menuTexts()).toEqual(["completed", "in progress", "cancelled", "to do", "Missed (3)…"]);
  });

  it("keeps a task completed into the trash in the list, with the status it went with", async () => {
    host.answers["tasks.setStatus"] = {
      ask: "complete",
      complete: { status: "done", subtasks: [], canTrash: true, trashDays: 30 },
    };
    host.answers["tasks.complete"] = { version: 3, failures: [] };
    render(
      <LocaleProvider signedIn={true}>
        <TaskRow row={taskRow()} mode="section" onOpen={() => {}} />
        <DialogLayer />
      </LocaleProvider>,
    );
    fireEvent.click(screen.getByRole("button", { name: "to do" }));
    fireEvent.click(within(screen.getByRole("menu")).getByRole("menuitem", { name: "completed" }));
    const dialog = await screen.findByRole("dialog", { name: "Complete the task?" });
    fireEvent.click(within(dialog).getByRole("button", { name: "Move to trash" }));
    await waitFor(() => expect(keptTrash.get().get("t1")?.details?.status).toBe("done"));
  });

  it("shows the priority chosen until the list's row changes", async () => {
    const { rerender } = render(draw(taskRow({}, { priority: 1 })));
    fireEvent.click(screen.getByRole("button", { name: "Priority: Low" }));
    fireEvent.click(within(screen.getByRole("menu")).getByRole("menuitem", { name: "High" }));
    expect(host.argsOf("tasks.setPriority")).toEqual([{ id: "t1", priority: 3 }]);
    await screen.findByRole("button", { name: "Priority: High" });

    // The list caught up, then someone else set it to normal: the row's own value shows.
    rerender(draw(taskRow({}, { priority: 3 })));
    expect(screen.getByRole("button", { name: "Priority: High" })).toBeTruthy();
    rerender(draw(taskRow({}, { priority: 2 })));
    expect(screen.getByRole("button", { name: "Priority: Normal" })).toBeTruthy();
    rerender(draw(taskRow({}, { priority: 1 })));
    expect(screen.getByRole("button", { name: "Priority: Low" })).toBeTruthy();
  });
});
