// What the task editors hold while the user edits: the fields of `tasks.form` that can change.
import type { TaskForm, TaskRepeat, TaskStatus, TaskWhen } from "../../bridge/engineApi";
import { repeatToSave } from "./whenRules";

export interface TaskDraft {
  title: string;
  status: TaskStatus;
  priority: number | null;
  when: TaskWhen;
  repeat: TaskRepeat;
}

export const draftOf = (form: TaskForm): TaskDraft => ({
  title: form.title,
  status: form.status,
  priority: form.priority,
  when: form.when,
  repeat: form.repeat,
});

/** The fields of `tasks.save` for a draft: the title trimmed (an empty one saved as `untitled`), no
 * repeat without a due day. */
export const saveFields = (draft: TaskDraft, untitled: string): TaskDraft => ({
  ...draft,
  title: draft.title.trim() || untitled,
  repeat: repeatToSave(draft.when, draft.repeat),
});

/** True when saving the draft would change nothing the loaded form holds. */
export const sameDraft = (draft: TaskDraft, loaded: TaskDraft): boolean =>
  JSON.stringify(saveFields(draft, loaded.title)) === JSON.stringify(saveFields(loaded, loaded.title));
