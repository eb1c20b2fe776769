// The engine's operations and events as the page uses them (docs/engine-api.md is the engine's
// own description): names, arguments and results in one table.
import type { RelationRules } from "../card/relationRules";

export interface LegalNeed {
  kind: "terms" | "privacy";
  version: string;
  first: boolean;
  changes?: Record<string, string>;
}

/** The first row of the user's status, as far as the start gate reads it. */
export interface UserStatus {
  approved: boolean;
  deleted_at: string | null;
  legal_needed: LegalNeed[];
  is_admin?: boolean;
  display_name?: string | null;
  /** The contact item that is the user's own person card. */
  profile_item_id?: string | null;
}

/** The screen the engine's start gate chose. */
export type Gate = "update" | "splash" | "newPassword" | "signIn" | "mfa" | "review" | "deleted" | "documents" | "app";

/** What every screen can read about the session, the account and the app's version. */
export interface SessionState {
  gate: Gate;
  /** True until the authentication layer has answered when no stored session existed. */
  loading: boolean;
  /** True after a password-recovery link was opened. */
  recovery: boolean;
  /** True while the second factor is still owed. */
  mfa: boolean;
  user: { id: string; email: string } | null;
  status: UserStatus | null;
  update: { required: boolean; available: boolean; latest: string | null; version: string };
}

export type PrefValue = unknown;
export type PrefData = Record<string, PrefValue>;

export interface PrefsAll {
  /** Null before any cache or load. */
  data: PrefData | null;
  ready: boolean;
  heldSections: string[];
}

type None = Record<string, never>;

/** A relation between a neighbourhood's host and a row. */
export interface Edge {
  kind: string;
  dir: "in" | "out";
}

/** One item as a listing gives it (the Backend's field names). */
export interface ItemRow {
  id: string;
  type: string;
  title: string | null;
  icon?: string | null;
  version: number;
  created_at: string;
  updated_at?: string | null;
  created_by?: string | null;
  updated_by?: string | null;
  /** The user's level ("reader" … "owner"). */
  my_level?: string | null;
  is_orphan?: boolean | null;
  parents?: Array<{ id: string; type: string }>;
  hidden?: boolean;
  important?: boolean;
  comment_version?: number;
  seen_version?: number;
  seen_comment_version?: number;
  details?: Record<string, unknown>;
  rel_kind?: string | null;
  rel_dir?: "in" | "out" | null;
  edges?: Edge[] | null;
  /** Trash and hidden listings: when the item went there. */
  state_at?: string | null;
  /** Task rows of a listing sorted for the task section: the due summary. */
  due?: DueSummary;
  /** Task rows of a listing sorted for the task section: the place in the tree of subtasks. */
  nest?: TaskNest;
  /** Task rows of a listing sorted for the task section: how many parents of each type. */
  parentCounts?: { task: number; project: number; space: number };
}

/** Task statuses; a task without one reads as "todo". */
export type TaskStatus = "todo" | "in_progress" | "done" | "cancelled";

/** A task's due as lists show it: the first missed occurrence, else the next, else none. */
export interface DueSummary {
  due_at: string | null;
  timed: boolean;
  recurring: boolean;
  /** Missed occurrences (0 for a task that does not repeat). */
  missed: number;
}

/** Rows come as a tree in pre-order: a subtask follows its parent, one level deeper. */
export interface TaskNest {
  parent: string | null;
  depth: number;
  /** Subtasks nested under the row. */
  children: number;
}

/** The task section's filters: "Due soon" and "High priority". */
export type TaskFilter = "burning" | "important";

/** The arguments of an item listing (`list_my_core`). */
export interface ListArgs {
  p_show_all: boolean;
  p_types: string[] | null;
  p_orphans: boolean | null;
  p_host: string | null;
  p_desc: boolean;
  p_via_nested: boolean;
  p_from: string | null;
  p_to: string | null;
  p_state?: "trash" | "hidden";
}

export type SortField = "urgency" | "created" | "updated" | "completed" | "name";
export type SortDir = "asc" | "desc";

/** The sort a section's rows came in, and the fields its sort menu offers. */
export interface SortOrder {
  field: SortField;
  dir: SortDir;
  fields: SortField[];
}

export interface Listing {
  items: ItemRow[];
  /** Per type, the rows the filters withheld. */
  held: Record<string, number>;
  /** Per section, the sort its rows are in (only when the listing was asked for an order). */
  orders?: Record<string, SortOrder>;
  /** With task rows: a shown open task has missed occurrences or, not repeating, is overdue. */
  taskAlert?: boolean;
}

/** One queued operation of a group, as the outbox describes it. */
export interface OutboxOp {
  fn: string;
  kind: string;
  act: string | null;
  ids: string[] | null;
  rel: { from_id: string; to_id: string; kind: string } | null;
}

export type FailureReason = "stale" | "gone" | "quota" | "invalid" | "mfa" | "auth" | "rights" | "network" | "other";

/** A group of queued changes of one item, relation, comment or action. */
/** What the user reads of a failure (the engine's `errors.text`): a text key with its values and
 * further keys shown after it joined by "; ", or the message as it is. */
export type UserText = { key: string; values?: Record<string, unknown>; parts?: string[] } | { key: null; text: string };

/** The words of a history row (see `items.history`). */
export interface HistoryLine {
  key: string;
  values: Record<string, unknown>;
  /** Values that are text keys themselves. */
  valueKeys: Record<string, string>;
  /** A second text shown after " · ". */
  suffix: { key: string; values: Record<string, unknown> } | null;
  /** Where tapping the row leads: the other item of a link, the user of an access change. */
  opens: { item: string } | { user: string } | null;
  /** The other item of a link is in the trash. */
  inTrash: boolean;
}

/** A row of `items.history`, newest first. */
export interface HistoryRow {
  item_id: string;
  at: string;
  what: string;
  who_id?: string | null;
  who_name?: string | null;
  line: HistoryLine;
}

export interface OutboxGroup {
  id: string;
  state: "sending" | "failed" | "confirmed";
  reason?: FailureReason | null;
  message?: string | null;
  /** What the user reads of `message`. */
  text?: UserText | null;
  detail: string | null;
  retryable: boolean;
  title: string | null;
  changedFields: string[];
  /** Set for a group that creates its item. */
  created?: { type: string; at: string; by: string } | null;
  /** How many of its operations were sent. */
  sent?: number;
  /** Set for a group that posts a comment. */
  msg?: { anchor: string; body: string };
  ops: OutboxOp[];
}

export interface OutboxState {
  sending: number;
  /** The ids of the groups still sending. */
  sendingIds?: string[];
  failed: OutboxGroup[];
  /** Item types whose section shows an error mark. */
  failedTypes: string[];
}

/** How far a running load of the device copy is; `done` of `total` bodies or threads. */
export interface LoadProgress {
  phase: "stamp" | "bundle" | "bodies" | "threads" | "write";
  done: number;
  total: number;
}

export interface SyncState {
  active: boolean;
  meta: { at?: string; objects?: number; stamp?: string } | null;
  generation: number;
  staleTypes: string[];
  /** Null while no load runs. */
  progress: LoadProgress | null;
}

export interface CardOwner {
  userId: string;
  name: string | null;
  isMe: boolean;
}

export interface CardGrantee {
  userId: string;
  displayName: string | null;
  level: string;
  state: string;
  byId: string | null;
  byName: string | null;
  waitingFor: { id: string; name: string | null }[];
}

export interface CardMention {
  id?: string;
  text?: string | null;
  author?: string | null;
  at?: string | null;
  anchor_id?: string;
  anchor_title?: string | null;
  anchor_type?: string | null;
}

/** What a card shows for one item. */
export interface ItemCard {
  item: {
    id: string;
    title: string | null;
    type: string;
    body?: unknown;
    version: number;
    created_at?: string;
    created_by?: string | null;
    icon?: string | null;
  };
  details?: Record<string, unknown> | null;
  my_level: string | null;
  trashed_at: string | null;
  creator?: string | null;
  owners: CardOwner[];
  grantees: CardGrantee[] | null;
  mentions?: CardMention[] | null;
  counts?: Record<string, number> | null;
  trash_links?: number | null;
  external?: unknown;
}

/** An item the session summary names as changed, important or commented. */
export interface SummaryItem {
  id: string;
  type: string;
  /** Hidden, finished or otherwise not worth a mark. */
  quiet: boolean;
}

/** An access offer to the user, as the session summary gives it. */
export interface SummaryOffer {
  itemId: string;
  type: string;
  title: string | null;
  /** The offered level ("reader" … "owner"; "owner" offers ownership). */
  level: string;
  /** Hidden by the user: listed on the hidden page only. */
  hidden: boolean;
  fromName: string | null;
  /** The level the user already has, if any. */
  have: string | null;
}

/** What the menu's marks and counts read (the engine's `items.session`). */
export interface SessionSummary {
  badges: Record<string, number>;
  changed: SummaryItem[];
  important: SummaryItem[];
  commented: SummaryItem[];
  offers?: SummaryOffer[];
  overdueTasks?: number;
  pendingTasks?: number;
}

/** A zone the platform knows, labelled with its offset ("GMT-5"). */
export interface TimeZone {
  name: string;
  gmtLabel: string;
}

/** The date editor's form: days "YYYY-MM-DD" or "", times "HH:MM", the zone that anchors repeats. */
export interface TaskWhen {
  timed: boolean;
  startD: string;
  dueD: string;
  startT: string;
  dueT: string;
  tz: string;
}

export type RepeatFreq = "none" | "daily" | "weekly" | "monthly" | "yearly";

/** The repeat editor's form; `until` is a day or "". */
export interface TaskRepeat {
  freq: RepeatFreq;
  interval: number;
  until: string;
}

/** What the task editors load (`tasks.form`). */
export interface TaskForm {
  id: string | null;
  version: number;
  title: string;
  status: TaskStatus;
  priority: number | null;
  when: TaskWhen;
  repeat: TaskRepeat;
  rrule: string | null;
  /** The rule's description (see planning/ruleText.ts), null without one. */
  rule: { key: string; count: number; until: string | null } | null;
  recurring: boolean;
  canTrash: boolean;
}

/** What completing or cancelling a task asks the user. */
export interface CompleteQuestion {
  status: "done" | "cancelled";
  /** Open repeating subtasks, all checked at first. */
  subtasks: Array<{ id: string; title: string }>;
  canTrash: boolean;
  trashDays: number;
}

/** The user's answer to the complete dialog. */
export interface CompleteChoice {
  trash: boolean;
  /** The subtasks checked to get the same status. */
  subtasks: string[];
}

/** An answer that asks the user first; the call is made again with the answers. */
export type TaskAsk = { ask: "series" } | { ask: "complete"; complete: CompleteQuestion } | { ask: "missed" };

export interface TaskSaveArgs {
  id: string | null;
  version: number;
  /** The form the screen loaded: the engine sends only what changed. */
  base: TaskForm | null;
  title: string;
  status: TaskStatus;
  priority: number | null;
  when: TaskWhen;
  repeat: TaskRepeat;
  confirm?: { series?: boolean; complete?: CompleteChoice };
}

/** One occurrence of a repeating task: `date` is its day by the rule (its identity), `due` when it is due. */
export interface TaskOccurrence {
  date: string;
  due: string;
  status: TaskStatus;
}

export interface OccurrenceRow extends TaskOccurrence {
  moved: boolean;
  missed: boolean;
  /** Has an override: "Reset to schedule" is offered. */
  changed: boolean;
}

export interface WatchItem {
  id: string;
  type: string;
}

/** One answer of `items.briefs`: the item, null (no access) or unknown (not answerable now: ask again later). */
export type ItemBrief = { id: string; type: string; title: string | null } | null | { unknown: true };

/** Engine operations: name -> [arguments, result]. */
export interface EngineOps {
  "session.state": [None, SessionState];
  "session.signIn": [{ email: string; password: string; captcha?: string }, null];
  "session.signUp": [{ email: string; password: string; name: string; captcha?: string; lang: string }, { registered: boolean }];
  "session.recoverPassword": [{ email: string; captcha?: string }, null];
  "session.openLink": [{ url: string }, null];
  "session.updatePassword": [{ password: string }, null];
  "session.verifyAppCode": [{ code: string }, null];
  "session.useBackupCode": [{ code: string }, null];
  "session.acceptLegal": [None, null];
  "session.cancelDeletion": [None, null];
  "session.signOut": [{ wipe: boolean }, null];
  "prefs.all": [None, PrefsAll];
  "prefs.set": [{ key: string; value: PrefValue }, null];
  "prefs.environment": [{ systemLight: boolean; lang: string }, null];
  "storage.get": [{ key: string }, string | null];
  "storage.set": [{ key: string; value: string | null }, null];
  "prefs.applyHeld": [{ section: string }, null];
  "items.call": [{ fn: string; args: Record<string, unknown> }, unknown];
  /** Keeps the Backend connection warm (a health ping at once, then every 20 s) while held; holders
   * are counted, so each `on: true` needs its own `on: false`. */
  "connection.keepWarm": [{ on: boolean }, null];
  /** `sort`: "each" (every section in its own order) or a section whose order all rows take;
   * `watch`: the engine watches the answered rows as `sync.watch` would. */
  "items.list": [{ args: Partial<ListArgs>; sort?: string; watch?: boolean; taskFilter?: TaskFilter | null }, Listing];
  "items.card": [{ id: string }, ItemCard | null];
  "items.body": [{ id: string }, { version: number; details: Record<string, unknown> } | null];
  /** In the order asked; ids that are not UUIDs answer null. */
  "items.briefs": [{ ids: string[] }, ItemBrief[]];
  /** A checklist's stored rows and the version to save them against; null when unknown. */
  "items.rows": [{ id: string }, { rows: unknown[]; version: number } | null];
  "outbox.state": [None, OutboxState];
  "outbox.group": [{ item: string }, OutboxGroup | null];
  "outbox.retry": [{ id: string }, null];
  "outbox.discard": [{ id: string }, null];
  "sync.state": [None, SyncState];
  "sync.refresh": [None, null];
  "sync.checkStamp": [None, null];
  "sync.watch": [{ tag: string; items: WatchItem[]; types: string[] }, null];
  "sync.unwatch": [{ tag: string }, null];
  "sync.stale": [{ tag: string }, boolean];
  "items.markSeen": [{ id: string; mode?: "item" | "comments" }, boolean];
  "sync.refreshType": [{ type: string }, null];
  "sync.requestRefresh": [None, null];
  "items.session": [{ tz?: string }, SessionSummary];
  "errors.text": [{ message: string }, UserText];
  "relations.rules": [None, RelationRules];
  "items.history": [{ items: string[] | null; limit?: number }, HistoryRow[]];
  "time.zones": [{ at?: string }, { viewer: string; device: string; zones: TimeZone[] }];
  /** The wall clock "HH:MM" of an instant in a zone. */
  "time.wallClock": [{ zone: string; at: string }, string];
  "tasks.form": [{ id: string | null }, TaskForm];
  "tasks.save": [TaskSaveArgs, { id: string; version: number } | TaskAsk];
  /** For a repeating task the status goes to one occurrence (the given one, else the single
   * missed one, else the next). */
  "tasks.setStatus": [{ id: string; status: TaskStatus; occurrence?: string }, { version: number } | TaskAsk];
  "tasks.complete": [
    { id: string; status: TaskStatus; subtasks: string[]; trash: boolean },
    { version: number; failures: Array<{ id: string; text: UserText | string }> },
  ];
  "tasks.whenTrashed": [{ id: string }, TaskStatus | null];
  "tasks.missed": [{ id: string }, { id: string; title: string; timed: boolean; rows: TaskOccurrence[] }];
  "tasks.setOccurrences": [{ id: string; dates: string[]; status: TaskStatus }, { version: number }];
  /** `to`: an instant for a timed task, a day for a date-only one. */
  "tasks.move": [{ id: string; date: string; to: string }, { version: number }];
  "tasks.reset": [{ id: string; date: string }, { version: number }];
  /** Newest first, over today − 365 … today + 90 days. */
  "tasks.occurrences": [{ id: string }, { timed: boolean; rows: OccurrenceRow[] }];
  "tasks.setPriority": [{ id: string; priority: 1 | 2 | 3 }, { version: number }];
}

/** Engine events: name -> data. */
export interface EngineEvents {
  "session.changed": SessionState;
  "prefs.changed": { data: PrefData | null };
  "prefs.heldSections": { sections: string[] };
  "outbox.changed": OutboxState;
  "sync.snapshot": Record<string, never>;
  "sync.changes": { generation: number; staleTypes: string[] };
  "sync.seen": Record<string, never>;
  "sync.progress": { progress: LoadProgress | null };
}

export type EngineOp = keyof EngineOps;
export type EngineEvent = keyof EngineEvents;
