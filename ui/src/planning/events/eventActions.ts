// What the events screens send when the user acts: a save, a drop in the grid, a change of one
// meeting or of this and the following ones. The engine decides; these carry its questions to the
// dialogs and the answers back.
import { engineCall } from "../../bridge/bridgeClient";
import { runItemCommand } from "../../shell/commands";
import type { EventSaveArgs, Occurrence, SeriesPlan } from "./eventsApi";

/** A save's end: saved with the new id and version, or given up in the series dialog. */
export type EventSaveOutcome = { saved: true; id: string; version: number } | { saved: false };

/** Saves an event; a change of the series asks first and is sent again with the answer. */
export async function saveEvent(args: EventSaveArgs): Promise<EventSaveOutcome> {
  const answer = await engineCall("events.save", args);
  if (!("ask" in answer)) return { saved: true, id: answer.id, version: answer.version };
  if (args.confirm) throw new Error("events.save asked again after its answer");
  if (!(await runItemCommand("event.series", { question: answer, following: false }))) return { saved: false };
  return saveEvent({ ...args, confirm: true });
}

/** Commits a prepared change of the series, asking first when the plan says so; false when given up. */
export async function commitPlan(id: string, plan: SeriesPlan): Promise<boolean> {
  if (plan.confirm && !(await runItemCommand("event.series", { question: plan, following: true }))) return false;
  await engineCall("events.commit", { id, plan: plan.plan });
  return true;
}

/** What a drop in the grid moves, and where to. */
export interface DropTarget {
  id: string;
  occKey: string;
  kind: "event" | "task";
  start: number;
  end: number | null;
  allDay: boolean;
}

/** Sends a drop; a repeating event asks which meetings move. False when the user gave up. */
export async function dropEntry(target: DropTarget): Promise<boolean> {
  const answer = await engineCall("events.drop", target);
  if ("version" in answer) return true;
  if ("plan" in answer) return commitPlan(target.id, answer);
  const mode = await runItemCommand("event.moveAsk", {});
  if (!mode) return false;
  const moved = await engineCall("events.drop", { ...target, mode });
  return "plan" in moved ? commitPlan(target.id, moved) : true;
}

/** The entries of the occurrence menu, in its order. */
export type OccurrenceAction = "restore" | "edit" | "editFollowing" | "cancel" | "cancelFollowing";

/**
 * What the menu offers for an occurrence: Restore only for a cancelled one; the "following" ones
 * not on the day the series' first rule starts (there they would be the whole series).
 */
export function occurrenceActions(
  occurrence: Pick<Occurrence, "cancelled" | "day">,
  firstRuleDay: string | null,
): OccurrenceAction[] {
  const following = occurrence.day !== firstRuleDay;
  const all: Array<[OccurrenceAction, boolean]> = [
    ["restore", occurrence.cancelled],
    ["edit", !occurrence.cancelled],
    ["editFollowing", following],
    ["cancel", !occurrence.cancelled],
    ["cancelFollowing", following],
  ];
  return all.filter(([, offered]) => offered).map(([action]) => action);
}

/** Runs a menu entry on an occurrence; false when the user gave up on the way. */
export async function runOccurrenceAction(id: string, occurrence: Occurrence, action: OccurrenceAction): Promise<boolean> {
  const occKey = occurrence.occKey;
  switch (action) {
    case "restore":
    case "cancel":
      await engineCall("events.instance", { id, occKey, action });
      return true;
    case "edit": {
      const change = await runItemCommand("event.editOccurrence", { occurrence, following: false });
      if (!change) return false;
      await engineCall("events.instance", { id, occKey, action: "set", ...change });
      return true;
    }
    case "editFollowing": {
      const change = await runItemCommand("event.editOccurrence", { occurrence, following: true });
      if (!change) return false;
      const plan = await engineCall("events.plan", { id, occKey, action, start: change.start, end: change.end });
      return commitPlan(id, plan);
    }
    case "cancelFollowing":
      return commitPlan(id, await engineCall("events.plan", { id, occKey, action }));
  }
}
