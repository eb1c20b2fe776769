// The engine's event operations as the events screens call them. Times are epoch milliseconds
// unless a name ends in "Day" (a day "YYYY-MM-DD") or "At" (an ISO instant).
import type { TaskRepeat, TaskStatus } from "../../bridge/engineApi";
import type { RuleDescription } from "../ruleText";

/** The viewer's access level to an item. */
export type AccessLevel = "owner" | "editor" | "commenter" | "reader";

/** One line of the events list: an occurrence of an event, a task deadline or a birthday. */
export interface EventEntry {
  kind: "event" | "task" | "bday";
  id: string;
  occKey: string;
  title: string;
  start: number;
  end: number | null;
  allDay: boolean;
  /** The local day the entry is listed on. */
  day: string;
  recurring: boolean;
  cancelled: boolean;
  ext: boolean;
  level: AccessLevel;
  editable: boolean;
  location: string | null;
  calendars: string[];
  version: number;
  /** Minutes the viewer's clock moves against the event's zone by this day; 0 for none. */
  shift: number;
  /** The occurrence's time "HH:MM" in the event's zone; null for all-day events and unknown zones. */
  zoneTime: string | null;
  zone: string;
  // Tasks and birthdays only:
  overdue?: boolean;
  timed?: boolean;
  missed?: number;
  occDate?: string | null;
  status?: TaskStatus;
  priority?: number | null;
  due?: number;
  /** The age a birthday reaches, or null when the year is not known. */
  age?: number | null;
}

/** What the grid draws for one occurrence; `end` is always set. */
export interface GridEntry {
  id: string;
  occKey: string;
  title: string;
  start: number;
  end: number;
  allDay: boolean;
  recurring: boolean;
  cancelled: boolean;
  past: boolean;
  task: boolean;
  bday: boolean;
  overdue: boolean;
  level: AccessLevel;
  editable: boolean;
  priority?: number | null;
  ext: boolean;
  /** 0 deadlines and birthdays, 1 events: the first key of the order within a day. */
  order: 0 | 1;
}

/** The event editor's days and times: days "YYYY-MM-DD", times "HH:MM", the zone of a timed event. */
export interface EventWhen {
  startD: string;
  endD: string;
  startT: string;
  endT: string;
  tz: string;
}

export type EventStatus = "confirmed" | "cancelled";

/** What the event editors load (`events.form`). */
export interface EventForm {
  id: string | null;
  /** Null for a new event. */
  version: number | null;
  title: string;
  allDay: boolean;
  when: EventWhen;
  repeat: TaskRepeat;
  rrule: string | null;
  /** The shown rule's description, null when the event does not repeat. */
  rule: RuleDescription | null;
  /** How many dated rules the series has. */
  rules: number;
  location: string | null;
  status: EventStatus;
  description: string | null;
  ext: boolean;
  editable: boolean;
  calendars: string[];
}

/** An exception that a change of the series' rule would remove. */
export interface DroppedException {
  day: string;
  cancelled: boolean;
}

/** What a change of the series asks before it is sent. */
export interface SeriesQuestion {
  /** The first past day that would change, or null. */
  pastFrom: string | null;
  dropped: DroppedException[];
}

export interface EventSaveArgs {
  id: string | null;
  version: number | null;
  base: EventForm | null;
  title: string;
  untitled: string;
  allDay: boolean;
  when: EventWhen;
  repeat: TaskRepeat;
  location: string;
  status: EventStatus;
  confirm?: boolean;
  calendar?: string;
}

/** One occurrence on the event card. */
export interface Occurrence {
  occKey: string;
  day: string;
  start: number;
  end: number | null;
  allDay: boolean;
  cancelled: boolean;
  changed: boolean;
  title: string;
  location: string | null;
  shift: number;
  zoneTime: string | null;
}

/** A prepared change of "this and following", committed with `events.commit`. */
export interface SeriesPlan extends SeriesQuestion {
  plan: unknown;
  confirm: boolean;
}

export interface OccurrenceChange {
  start?: number;
  end?: number | null;
  allDay?: boolean;
  title?: string;
  location?: string;
}

export interface CalendarChoice {
  id: string;
  title: string;
  feed: boolean;
}

declare module "../../bridge/engineApi" {
  interface EngineOps {
    "events.list": [{ all?: boolean; host?: string; search?: string }, { entries: EventEntry[]; horizon: number }];
    "events.grid": [{ from: number; to: number; host?: string }, { entries: GridEntry[] }];
    "events.calendars": [Record<string, never>, { calendars: CalendarChoice[]; off: string[] }];
    "events.setCalendarOff": [{ id: string; off: boolean }, Record<string, never>];
    "events.form": [{ id: string | null }, EventForm];
    "events.save": [EventSaveArgs, { id: string; version: number } | ({ ask: "series" } & SeriesQuestion)];
    "events.card": [{ id: string }, { next: Occurrence | null; occurrences: Occurrence[]; firstRuleDay: string | null }];
    "events.instance": [
      { id: string; occKey: string; action: "set" | "cancel" | "restore" } & OccurrenceChange,
      { version: number },
    ];
    "events.plan": [
      { id: string; occKey: string; action: "editFollowing" | "cancelFollowing"; start?: number; end?: number | null },
      SeriesPlan,
    ];
    "events.commit": [{ id: string; plan: unknown }, { version: number }];
    "events.drop": [
      {
        id: string;
        occKey: string;
        kind: "event" | "task";
        start: number;
        end: number | null;
        allDay: boolean;
        mode?: "only" | "following";
      },
      { version: number } | { ask: "series" } | SeriesPlan,
    ];
  }
}
