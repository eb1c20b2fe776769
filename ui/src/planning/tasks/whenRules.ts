// The editing rules of the task's date and repeat editors that are about the form alone: a start
// day pulls the due day along, the pickers offer no day before the one they follow, repeats need
// a due day. Saving and what the dates mean are the engine's.
import type { TaskRepeat, TaskWhen, TimeZone } from "../../bridge/engineApi";

/** Choosing a start day with no due day, or later than it, sets the due to the start. */
export function withStartDay(when: TaskWhen, startD: string): TaskWhen {
  const next = { ...when, startD };
  if (startD && (!when.dueD || startD > when.dueD)) {
    next.dueD = startD;
    if (when.timed) next.dueT = when.startT;
  }
  return next;
}

/** The first day the due picker offers. */
export const dueMinDay = (when: TaskWhen): string | null => when.startD || null;

/** The first day the until picker offers. */
export const untilMinDay = (when: TaskWhen): string | null => when.dueD || null;

/** A task repeats only with a due day: repeats count from it. */
export const canRepeat = (when: TaskWhen): boolean => when.dueD !== "";

/** The interval typed: a whole number of at least 1, else 1. */
export function intervalOf(text: string): number {
  const n = Number(text);
  return Number.isInteger(n) && n >= 1 ? n : 1;
}

/** The repeat settings as saved: nothing repeats without a due day. */
export const repeatToSave = (when: TaskWhen, repeat: TaskRepeat): TaskRepeat =>
  canRepeat(when) ? repeat : { ...repeat, freq: "none" };

export const zoneLabel = (zone: TimeZone): string => `${zone.name} · ${zone.gmtLabel}`;

/** The instant of a device-local day and time ("2027-01-01", "09:00"); null when either is missing or wrong. */
export function localInstant(day: string, time: string): string | null {
  const d = /^(\d{4})-(\d{2})-(\d{2})$/.exec(day);
  const t = /^(\d{2}):(\d{2})$/.exec(time);
  if (!d || !t) return null;
  return new Date(+d[1], +d[2] - 1, +d[3], +t[1], +t[2]).toISOString();
}

/** A picker's Date as a day "YYYY-MM-DD" (the device's calendar); "" for none or an invalid one. */
export function dayOf(date: Date | null): string {
  if (!date || Number.isNaN(date.getTime())) return "";
  const pad = (n: number) => String(n).padStart(2, "0");
  return `${date.getFullYear()}-${pad(date.getMonth() + 1)}-${pad(date.getDate())}`;
}

/** A day "YYYY-MM-DD" as the picker's Date (local midnight); null for "". */
export function dateOf(day: string): Date | null {
  const d = /^(\d{4})-(\d{2})-(\d{2})$/.exec(day);
  return d ? new Date(+d[1], +d[2] - 1, +d[3]) : null;
}
