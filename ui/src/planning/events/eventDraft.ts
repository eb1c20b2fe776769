// What the event editors hold while the user edits (the fields of `events.form` that can change),
// and how its days and times meet the shared date and repeat editors, which speak of a start and
// a due: an event's end is their due, and an all-day event is one without a time.
import type { TaskWhen } from "../../bridge/engineApi";
import type { TaskRepeat } from "../../bridge/engineApi";
import type { EventForm, EventSaveArgs, EventStatus, EventWhen } from "./eventsApi";

/** The longest location the server keeps. */
export const kLocationMax = 500;

export interface EventDraft {
  title: string;
  allDay: boolean;
  when: EventWhen;
  repeat: TaskRepeat;
  location: string;
  status: EventStatus;
}

export const draftOf = (form: EventForm): EventDraft => ({
  title: form.title,
  allDay: form.allDay,
  when: form.when,
  repeat: form.repeat,
  location: form.location ?? "",
  status: form.status,
});

export const sameDraft = (a: EventDraft, b: EventDraft): boolean => JSON.stringify(a) === JSON.stringify(b);

/** The dates as the shared date editor edits them. */
export const taskWhenOf = (draft: EventDraft): TaskWhen => ({
  timed: !draft.allDay,
  startD: draft.when.startD,
  startT: draft.when.startT,
  dueD: draft.when.endD,
  dueT: draft.when.endT,
  tz: draft.when.tz,
});

/** The draft with what the shared date editor answered. */
export const withTaskWhen = (draft: EventDraft, when: TaskWhen): EventDraft => ({
  ...draft,
  allDay: !when.timed,
  when: { startD: when.startD, startT: when.startT, endD: when.dueD, endT: when.dueT, tz: when.tz },
});

/** The dates the repeat editor counts from: an event repeats from its start, with or without an end day. */
export const repeatWhenOf = (draft: EventDraft): TaskWhen => {
  const when = taskWhenOf(draft);
  return { ...when, dueD: when.dueD || when.startD };
};

/** `events.save`'s fields for a draft; an empty title is saved as `untitled`. */
export const saveFields = (
  draft: EventDraft,
  untitled: string,
): Omit<EventSaveArgs, "id" | "version" | "base" | "confirm" | "calendar"> => ({
  ...draft,
  title: draft.title.trim(),
  untitled,
  repeat: draft.when.startD ? draft.repeat : { ...draft.repeat, freq: "none" },
});
