// The status a task gets back when it is restored from the trash: the dialog offers the four
// statuses, preset to the one the task had when it was trashed, else its current one; a status
// other than the current one is written after the restore.
import { engineCall } from "../bridge/bridgeClient";
import { tk } from "../foundation/i18n/textKey";

export const kTaskStatuses = ["todo", "in_progress", "done", "cancelled"] as const;
export type TaskStatus = (typeof kTaskStatuses)[number];

export const kTaskStatusText: Record<TaskStatus, string> = {
  todo: tk("misc.taskStatus.todo"),
  in_progress: tk("misc.taskStatus.in_progress"),
  done: tk("misc.taskStatus.done"),
  cancelled: tk("misc.taskStatus.cancelled"),
};

/** What the caller knows of a trashed task's status. */
export interface TrashedTaskStatus {
  /** Its status now, as the row or the card shows it. */
  current: string | null | undefined;
  /** The status it had before the step that trashed it changed it, when that is known. */
  whenTrashed?: string | null;
}

const asStatus = (value: string | null | undefined): TaskStatus | null =>
  kTaskStatuses.find((status) => status === value) ?? null;

/** The status the dialog starts with. */
export const presetStatus = (task: TrashedTaskStatus): TaskStatus =>
  asStatus(task.whenTrashed) ?? asStatus(task.current) ?? "todo";

/** The status to write after the restore, or null when the task keeps its current one. */
export const statusToWrite = (task: TrashedTaskStatus, chosen: TaskStatus): TaskStatus | null =>
  chosen === asStatus(task.current) ? null : chosen;

/** The status the task had before the complete that trashed it, as the engine remembers it; null
 * when it remembers none or cannot answer (the dialog then starts from the current status). */
export const readWhenTrashed = (id: string): Promise<string | null> => engineCall("tasks.whenTrashed", { id }).catch(() => null);

/** Writes a restored task's status, based on the version its stored body has now. */
export async function writeTaskStatus(id: string, status: TaskStatus): Promise<void> {
  const body = await engineCall("items.body", { id });
  await engineCall("items.call", {
    fn: "update_task_details",
    args: {
      p_id: id,
      p_expected_version: body?.version ?? null,
      p_status: status,
      p_priority: null,
      p_start_at: null,
      p_due_at: null,
      p_start_date: null,
      p_due_date: null,
      p_timezone: null,
      p_rrule: null,
      p_clear: [],
      p_title: null,
    },
  });
}
