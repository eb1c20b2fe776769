// What the task screens send when the user acts: a status from a row's menu, completing with the
// complete dialog's answer, a save with the questions the engine asks on the way. The engine
// decides; these only carry its questions to the dialogs and the answers back.
import type { TFunction } from "i18next";
import { engineCall } from "../../bridge/bridgeClient";
import type { CompleteChoice, CompleteQuestion, TaskSaveArgs, TaskStatus } from "../../bridge/engineApi";
import { errorText } from "../../foundation/errorText";
import { showNotice } from "../../lists/notice";
import { runItemCommand } from "../../shell/commands";

/** What came of a status change: the task may have gone to the trash with it. */
export interface StatusOutcome {
  trashed: boolean;
}

const kNothing: StatusOutcome = { trashed: false };

/** Completes or cancels a task as the complete dialog answered; subtasks that failed are told in one message. */
export async function completeTask(
  id: string,
  question: CompleteQuestion,
  choice: CompleteChoice,
  t: TFunction,
): Promise<StatusOutcome> {
  const result = await engineCall("tasks.complete", {
    id,
    status: question.status,
    subtasks: choice.subtasks,
    trash: choice.trash,
  });
  if (result.failures.length) {
    showNotice(result.failures.map((f) => (typeof f.text === "string" ? f.text : errorText({ text: f.text }, t))).join("; "));
  }
  return { trashed: choice.trash };
}

/**
 * Sets a task's status (of one occurrence for a repeating task, `occurrence` or the engine's
 * choice), asking what the engine wants asked: several missed times open the missed dialog,
 * completing a task opens the complete dialog.
 */
export async function setTaskStatus(id: string, status: TaskStatus, t: TFunction, occurrence?: string): Promise<StatusOutcome> {
  const answer = await engineCall("tasks.setStatus", { id, status, ...(occurrence ? { occurrence } : {}) });
  if (!("ask" in answer)) return kNothing;
  if (answer.ask === "missed") {
    await runItemCommand("task.missed", { id });
    return kNothing;
  }
  if (answer.ask !== "complete") return kNothing;
  const choice = await runItemCommand("task.complete", { question: answer.complete });
  return choice ? completeTask(id, answer.complete, choice, t) : kNothing;
}

/** A save's end: saved (with the new version and whether the task went to the trash), or given up in a dialog. */
export type SaveOutcome = { saved: true; id: string; version: number; trashed: boolean } | { saved: false };

/** Saves a task, answering the series and complete questions with their dialogs. */
export async function saveTask(args: TaskSaveArgs): Promise<SaveOutcome> {
  let confirm: NonNullable<TaskSaveArgs["confirm"]> = {};
  // The engine asks each question once; asking one again after its answer would loop.
  const asked = new Set<string>();
  for (;;) {
    const answer = await engineCall("tasks.save", Object.keys(confirm).length ? { ...args, confirm } : args);
    if (!("ask" in answer))
      return { saved: true, id: answer.id, version: answer.version, trashed: confirm.complete?.trash === true };
    if (asked.has(answer.ask)) throw new Error(`tasks.save asked "${answer.ask}" again`);
    asked.add(answer.ask);
    if (answer.ask === "series") {
      if (!(await runItemCommand("task.series", {}))) return { saved: false };
      confirm = { ...confirm, series: true };
    } else if (answer.ask === "complete") {
      const choice = await runItemCommand("task.complete", { question: answer.complete });
      if (!choice) return { saved: false };
      confirm = { ...confirm, complete: choice };
    } else {
      throw new Error(`tasks.save asked "${answer.ask}"`);
    }
  }
}
