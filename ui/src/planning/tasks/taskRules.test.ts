import { describe, expect, it } from "vitest";
import type { DueSummary, TaskStatus } from "../../bridge/engineApi";
import { dueLine, isOverdue, priorityLevel, shownPriority } from "./taskRules";

// Local times, so the cases hold in any zone the tests run in.
const local = (y: number, m: number, d: number, h = 0, min = 0) => new Date(y, m - 1, d, h, min);
const now = local(2027, 3, 10, 12, 0);

describe("a task row's due line", () => {
  const due = (at: Date | null, timed: boolean, missed = 0, recurring = false): DueSummary => ({
    due_at: at?.toISOString() ?? null,
    timed,
    recurring,
    missed,
  });
  const cases: Array<{
    name: string;
    due: DueSummary | undefined;
    status?: TaskStatus;
    key: string | null;
    n?: number;
    alert?: boolean;
  }> = [
    { name: "no due", due: due(null, false), key: null },
    { name: "not a task row of the task section", due: undefined, key: null },
    { name: "timed, still ahead", due: due(local(2027, 3, 10, 12, 1), true), key: "misc.taskRow.due", n: 0, alert: false },
    { name: "timed, a minute past", due: due(local(2027, 3, 10, 11, 59), true), key: "misc.taskRow.due", alert: true },
    {
      name: "date-only, due today: not overdue before the day ends",
      due: due(local(2027, 3, 10), false),
      key: "misc.taskRow.due",
      alert: false,
    },
    { name: "date-only, due yesterday", due: due(local(2027, 3, 9), false), key: "misc.taskRow.due", alert: true },
    {
      name: "one missed time reads as a plain due",
      due: due(local(2027, 3, 1), false, 1, true),
      key: "misc.taskRow.due",
      n: 0,
      alert: true,
    },
    {
      name: "several missed times: since the first, +the others",
      due: due(local(2027, 3, 1), false, 4, true),
      key: "misc.taskRow.dueMissed",
      n: 3,
      alert: true,
    },
    {
      name: "closed tasks are never marked",
      due: due(local(2027, 3, 1), true),
      status: "done",
      key: "misc.taskRow.due",
      alert: false,
    },
    {
      name: "cancelled tasks neither",
      due: due(local(2027, 3, 1), true),
      status: "cancelled",
      key: "misc.taskRow.due",
      alert: false,
    },
    {
      name: "in progress is open",
      due: due(local(2027, 3, 1), true),
      status: "in_progress",
      key: "misc.taskRow.due",
      alert: true,
    },
  ];
  it.each(cases)("$name", ({ due: summary, status, key, n, alert }) => {
    const line = dueLine(summary, status ?? "todo", now);
    if (key === null) return expect(line).toBeNull();
    expect(line?.key).toBe(key);
    if (n !== undefined) expect(line?.n).toBe(n);
    if (alert !== undefined) expect(line?.alert).toBe(alert);
  });

  it("turns a date-only due overdue exactly at the next local midnight", () => {
    const day = local(2027, 3, 10).toISOString();
    expect(isOverdue(day, false, local(2027, 3, 10, 23, 59))).toBe(false);
    expect(isOverdue(day, false, local(2027, 3, 11))).toBe(true);
    expect(isOverdue("not a date", true, now)).toBe(false);
  });
});

describe("priorities", () => {
  it.each([
    [null, 2],
    [undefined, 2],
    [3, 3],
    [5, 3],
    [1, 1],
    [0, 1],
    [2, 2],
    ["3", 2],
  ] as const)("%s reads as %s", (value, level) => expect(priorityLevel(value)).toBe(level));

  it("shows the chosen level until the list's row changes, then the row's", () => {
    const chosen = { level: 3 as const, over: 1 };
    expect(shownPriority(1, chosen)).toBe(3);
    expect(shownPriority(3, chosen)).toBe(3);
    // Changed elsewhere meanwhile: the row wins.
    expect(shownPriority(2, chosen)).toBe(2);
    expect(shownPriority(null, null)).toBe(2);
  });
});
