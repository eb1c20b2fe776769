// @vitest-environment jsdom
import { cleanup, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import type { OccurrenceRow, TaskForm, TaskSaveArgs } from "../../bridge/engineApi";
import { LocaleProvider } from "../../foundation/LocaleProvider";
import { prefsStore } from "../../foundation/prefs";
import { ScriptedHost } from "../../testing/scriptedHost";
import "./registerTask";
import TaskEditor from "./TaskEditor";

let host: ScriptedHost;

const kForm: TaskForm = {
  id: "t1",
  version: 4,
  title: "Pay rent",
  status: "todo",
  priority: null,
  when: { timed: false, startD: "", dueD: "2027-01-01", startT: "09:00", dueT: "18:00", tz: "Europe/Madrid" },
  repeat: { freq: "monthly", interval: 1, until: "" },
  rrule: "FREQ=MONTHLY;INTERVAL=1",
  rule: { key: "misc.recurrence.everyMonth", count: 1, until: null },
  recurring: true,
  canTrash: true,
};

const occurrence = (date: string, patch: Partial<OccurrenceRow>): OccurrenceRow => ({
  date,
  due: new Date(`${date}T00:00:00`).toISOString(),
  status: "todo",
  moved: false,
  missed: false,
  changed: false,
  ...patch,
});

beforeEach(() => {
  prefsStore.state.set({ ready: true, data: { "i18n.lang": "en" } });
  host = new ScriptedHost({
    "prefs.environment": null,
    "tasks.form": kForm,
    "tasks.save": { id: "t1", version: 5 },
    "tasks.occurrences": {
      timed: false,
      rows: [
        occurrence("2027-02-01", { status: "done", moved: true, changed: true }),
        occurrence("2027-01-01", { missed: true }),
      ],
    },
    "tasks.reset": { version: 6 },
  }).install();
});

afterEach(() => {
  cleanup();
  delete window.korvalenIpc;
});

let liveTitles: Array<string | null> = [];
const onLiveTitle = (title: string | null) => liveTitles.push(title);
const editor = (version = 4, stale = false) => (
  <LocaleProvider signedIn={true}>
    <TaskEditor itemId="t1" version={version} stale={stale} onLiveTitle={onLiveTitle} />
  </LocaleProvider>
);
const draw = () => render(editor());

describe("the task card's editor", () => {
  it("saves the edited fields with the loaded form and version, then reads the form again", async () => {
    draw();
    expect((await screen.findByTestId("task-rule")).textContent).toBe("Monthly");
    const save = screen.getByRole("button", { name: "Save" }) as HTMLButtonElement;
    expect(save.disabled).toBe(true);

    liveTitles = [];
    fireEvent.change(screen.getByLabelText("Title"), { target: { value: "  Pay the rent " } });
    expect(save.disabled).toBe(false);
    expect(liveTitles.at(-1)).toBe("  Pay the rent "); // the breadcrumbs follow the typing
    fireEvent.click(save);

    await waitFor(() => expect(host.argsOf("tasks.form")).toHaveLength(2));
    const sent = host.argsOf("tasks.save")[0] as TaskSaveArgs;
    expect(sent).toMatchObject({ id: "t1", version: 4, base: kForm, title: "Pay the rent", repeat: kForm.repeat });
  });

  it("keeps what is typed while a save is under way", async () => {
    let answer: (value: unknown) => void = () => {};
    host.answers["tasks.save"] = () => new Promise((resolve) => (answer = resolve));
    draw();
    const title = (await screen.findByLabelText("Title")) as HTMLInputElement;
    fireEvent.change(title, { target: { value: "Pay the rent" } });
    fireEvent.click(screen.getByRole("button", { name: "Save" }));
    await waitFor(() => expect(host.argsOf("tasks.save")).toHaveLength(1));
    fireEvent.change(title, { target: { value: "Pay the rent twice" } });
    answer({ id: "t1", version: 5 });
    await waitFor(() => expect(host.argsOf("tasks.form")).toHaveLength(2));
    await waitFor(() => expect(screen.getByRole("button", { name: "Save" })).toHaveProperty("disabled", false));
    expect(title.value).toBe("Pay the rent twice");
  });

  it("keeps what is typed while a read of a new card version is under way", async () => {
    const { rerender } = draw();
    const title = (await screen.findByLabelText("Title")) as HTMLInputElement;
    let answer: (value: unknown) => void = () => {};
    host.answers["tasks.form"] = () => new Promise((resolve) => (answer = resolve));
    rerender(editor(5));
    await waitFor(() => expect(host.argsOf("tasks.form")).toHaveLength(2));
    fireEvent.change(title, { target: { value: "Pay the rent" } });
    answer({ ...kForm, version: 5 });
    await waitFor(() => expect(screen.getByRole("button", { name: "Save" })).toHaveProperty("disabled", false));
    expect(title.value).toBe("Pay the rent");
  });

  it("holds Save while others' changes wait, keeps the user's input over a new card version, reads a new one otherwise", async () => {
    const { rerender } = draw();
    await screen.findByTestId("task-rule");
    fireEvent.change(screen.getByLabelText("Title"), { target: { value: "Pay the rent" } });
    rerender(editor(4, true));
    expect((screen.getByRole("button", { name: "Save" }) as HTMLButtonElement).disabled).toBe(true);

    host.answers["tasks.form"] = { ...kForm, version: 5, title: "Rent" };
    rerender(editor(5, false));
    expect((screen.getByLabelText("Title") as HTMLInputElement).value).toBe("Pay the rent");
    expect(host.argsOf("tasks.form")).toHaveLength(1);

    fireEvent.click(screen.getByRole("button", { name: "Cancel" }));
    rerender(editor(6, false));
    await waitFor(() => expect((screen.getByLabelText("Title") as HTMLInputElement).value).toBe("Rent"));
  });

  it("asks for a due day instead of the repeat settings while there is none", async () => {
    host.answers["tasks.form"] = { ...kForm, when: { ...kForm.when, dueD: "" }, rule: null, recurring: false };
    draw();
    expect(await screen.findByText("Set a due date to repeat the task — repeats count from it")).toBeTruthy();
    expect(screen.queryByRole("button", { name: "Occurrences" })).toBeNull();
  });

  it("lists the occurrences once opened, with their marks, and resets a changed one", async () => {
    draw();
    const toggle = await screen.findByRole("button", { name: "Occurrences" });
    expect(host.argsOf("tasks.occurrences")).toHaveLength(0);
    fireEvent.click(toggle);
    const list = await screen.findByRole("list", { name: "Occurrences" });
    const rows = within(list).getAllByRole("listitem");
    expect(within(rows[0]).getByText("completed")).toBeTruthy();
    expect(within(rows[0]).getByText("moved")).toBeTruthy();
    expect(within(rows[1]).getByText("missed")).toBeTruthy();

    fireEvent.click(within(rows[1]).getByRole("button", { name: "Actions" }));
    expect(screen.queryByRole("menuitem", { name: "Reset to schedule" })).toBeNull();
    fireEvent.keyDown(screen.getByRole("menu"), { key: "Escape" });
    await waitFor(() => expect(screen.queryByRole("menu")).toBeNull());

    fireEvent.click(within(rows[0]).getByRole("button", { name: "Actions" }));
    expect(
      within(screen.getByRole("menu"))
        .getAllByRole("menuitem")
        .map((item) => item.textContent),
    ).toEqual(["in progress", "cancelled", "to do", "Reset to schedule"]);
    fireEvent.click(screen.getByRole("menuitem", { name: "Reset to schedule" }));
    await waitFor(() => expect(host.argsOf("tasks.reset")).toEqual([{ id: "t1", date: "2027-02-01" }]));
  });
});
