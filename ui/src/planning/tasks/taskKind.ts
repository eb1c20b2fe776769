// How the shared planning screens read, compare and save a task.
import { engineCall } from "../../bridge/bridgeClient";
import type { TaskForm } from "../../bridge/engineApi";
import type { PlanningKind } from "../planningKind";
import { saveTask } from "./taskActions";
import { draftOf, sameDraft, saveFields, type TaskDraft } from "./taskDraft";

export const kTaskKind: PlanningKind<TaskForm, TaskDraft> = {
  readForm: (id) => engineCall("tasks.form", { id }),
  versionOf: (form) => form.version,
  draftOf,
  sameDraft,
  save: (id, base, draft, untitled, version) =>
    saveTask({ id, version: version ?? base.version, base, ...saveFields(draft, untitled) }),
};
