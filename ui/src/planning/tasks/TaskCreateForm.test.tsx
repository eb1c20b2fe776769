// @vitest-environment jsdom
import { cleanup, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { afterEach, describe, expect, it } from "vitest";
import type { TaskForm } from "../../bridge/engineApi";
import { LocaleProvider } from "../../foundation/LocaleProvider";
import { prefsStore } from "../../foundation/prefs";
import { ScriptedHost } from "../../testing/scriptedHost";
import "./registerTask";
import TaskCreateForm from "./TaskCreateForm";

afterEach(() => {
  cleanup();
  delete window.korvalenIpc;
});

const kNewForm: TaskForm = {
  id: null,
  version: 0,
  title: "",
  status: "todo",
  priority: null,
  when: { timed: false, startD: "", dueD: "", startT: "09:00", dueT: "18:00", tz: "Europe/Madrid" },
  repeat: { freq: "none", interval: 1, until: "" },
  rrule: null,
  rule: null,
  recurring: false,
  canTrash: false,
};

describe("the new task form", () => {
  it("creates the task with the chosen status, an empty title as untitled, and opens it", async () => {
    prefsStore.state.set({ ready: true, data: { "i18n.lang": "en" } });
    const host = new ScriptedHost({
      "prefs.environment": null,
      "tasks.form": kNewForm,
      "tasks.save": { id: "new-1", version: 1 },
    }).install();
    const created: string[] = [];
    render(
      <LocaleProvider signedIn={true}>
        <TaskCreateForm hostId={null} onCreated={(id) => created.push(id)} onCancel={() => {}} />
      </LocaleProvider>,
    );
    expect(await screen.findByRole("heading", { name: "New task" })).toBeTruthy();
    expect(screen.getByText("Set a due date to repeat the task — repeats count from it")).toBeTruthy();
    fireEvent.mouseDown(screen.getByRole("combobox", { name: "Status" }));
    fireEvent.click(within(screen.getByRole("listbox")).getByRole("option", { name: "in progress" }));
    fireEvent.click(screen.getByRole("button", { name: "Create" }));

    await waitFor(() => expect(created).toEqual(["new-1"]));
    expect(host.argsOf("tasks.save")).toEqual([
      {
        id: null,
        version: 0,
        base: kNewForm,
        title: "(untitled)",
        status: "in_progress",
        priority: null,
        when: kNewForm.when,
        repeat: kNewForm.repeat,
      },
    ]);
  });

  it("starts from the title it was given (a checklist row turned into a task)", async () => {
    prefsStore.state.set({ ready: true, data: { "i18n.lang": "en" } });
    const host = new ScriptedHost({
      "prefs.environment": null,
      "tasks.form": kNewForm,
      "tasks.save": { id: "new-2", version: 1 },
    }).install();
    render(
      <LocaleProvider signedIn={true}>
        <TaskCreateForm hostId={null} initialTitle="Buy milk" onCreated={() => {}} onCancel={() => {}} />
      </LocaleProvider>,
    );
    expect(((await screen.findByLabelText("Title")) as HTMLInputElement).value).toBe("Buy milk");
    fireEvent.click(screen.getByRole("button", { name: "Create" }));
    await waitFor(() => expect(host.argsOf("tasks.save")).toMatchObject([{ title: "Buy milk" }]));
  });
});
