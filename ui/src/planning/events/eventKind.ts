// How the shared planning screens read, compare and save an event.
import { engineCall } from "../../bridge/bridgeClient";
import type { PlanningKind } from "../planningKind";
import { saveEvent } from "./eventActions";
import { draftOf, sameDraft, saveFields, type EventDraft } from "./eventDraft";
import type { EventForm } from "./eventsApi";

export const kEventKind: PlanningKind<EventForm, EventDraft> = {
  readForm: (id) => engineCall("events.form", { id }),
  // A stored event always has its version; only a new one has none.
  versionOf: (form) => form.version ?? 0,
  draftOf,
  sameDraft,
  save: (id, base, draft, untitled, version) =>
    saveEvent({ id, version: version ?? base.version, base, ...saveFields(draft, untitled) }),
};
