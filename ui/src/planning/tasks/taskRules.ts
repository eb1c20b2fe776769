// What the task screens decide about drawing a task: the order of the status menus, the priority
// levels, and the second line of a row with its overdue mark. The engine answers the due summary;
// this only chooses the words and the emphasis.
import type { DueSummary, TaskStatus } from "../../bridge/engineApi";
import { tk } from "../../foundation/i18n/textKey";
import { kTaskStatuses } from "../../lists/restoreStatus";

/** The task menus and the editor's select. */
export const kTaskMenuOrder: readonly TaskStatus[] = kTaskStatuses;
/** The menus of one occurrence of a repeating task. */
export const kOccurrenceMenuOrder: readonly TaskStatus[] = ["done", "in_progress", "cancelled", "todo"];

const kStatuses: ReadonlySet<unknown> = new Set(kTaskMenuOrder);

/** A stored status as a status: a missing or unknown one reads as "todo". */
export const taskStatusOf = (value: unknown): TaskStatus => (kStatuses.has(value) ? (value as TaskStatus) : "todo");

export const isOpenStatus = (status: TaskStatus): boolean => status !== "done" && status !== "cancelled";

export type PriorityLevel = 1 | 2 | 3;

/** 3 or more is high, 1 or less low, anything else (and none) normal. */
export function priorityLevel(value: unknown): PriorityLevel {
  if (typeof value !== "number" || Number.isNaN(value)) return 2;
  return value >= 3 ? 3 : value <= 1 ? 1 : 2;
}

export const kPriorityText: Record<PriorityLevel, string> = {
  3: tk("misc.priority.important"),
  2: tk("misc.priority.normal"),
  1: tk("misc.priority.unimportant"),
};

/** Highest first, as the priority menus list them. */
export const kPriorityLevels: readonly PriorityLevel[] = [3, 2, 1];

/** Timed: past its moment; date-only: its local day is over. */
export function isOverdue(due: string, timed: boolean, now: Date): boolean {
  const at = new Date(due);
  if (Number.isNaN(at.getTime())) return false;
  if (timed) return at.getTime() < now.getTime();
  return new Date(at.getFullYear(), at.getMonth(), at.getDate() + 1).getTime() <= now.getTime();
}

/** The due part of a row's second line. */
export interface DueLine {
  key: string;
  /** The instant to write as the date (with the time for a timed task). */
  at: string;
  timed: boolean;
  /** Missed occurrences beyond the first. */
  n: number;
  /** Red and bold: the task is open and its due is past. */
  alert: boolean;
}

export function dueLine(due: DueSummary | undefined, status: TaskStatus, now: Date): DueLine | null {
  if (!due?.due_at) return null;
  const several = due.missed > 1;
  return {
    key: several ? tk("misc.taskRow.dueMissed") : tk("misc.taskRow.due"),
    at: due.due_at,
    timed: due.timed,
    n: several ? due.missed - 1 : 0,
    alert: isOpenStatus(status) && isOverdue(due.due_at, due.timed, now),
  };
}

/**
 * The priority a row shows: the one just chosen until the list's row changes (the list caught up,
 * or something else changed it), then the row's own.
 */
export function shownPriority(rowValue: unknown, chosen: { level: PriorityLevel; over: unknown } | null): PriorityLevel {
  return chosen && Object.is(chosen.over, rowValue) ? chosen.level : priorityLevel(rowValue);
}
