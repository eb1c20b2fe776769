// The engine's operations and events as the page uses them (docs/engine-api.md is the engine's
// own description): names, arguments and results in one table.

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

/** One relation between a host and a neighbour, seen from the host. */
export interface Edge {
  kind: string;
  dir: "in" | "out";
}

/** An item row of a listing; neighbourhood listings add the relations to the host. */
export interface ItemRow {
  id: string;
  type: string;
  title: string | null;
  version?: number;
  my_level?: string | null;
  created_at?: string;
  trashed?: boolean;
  hidden?: boolean;
  parents?: { id: string; type: string }[];
  rel_kind?: string | null;
  rel_dir?: "in" | "out" | null;
  edges?: Edge[] | null;
  details?: Record<string, unknown> | null;
}

/** `items.list`: the rows and, per type, the rows the filters withheld. */
export interface ItemListing {
  items: ItemRow[];
  held: Record<string, number>;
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

/** A pending group of the outbox. */
export interface OutboxGroup {
  id: string;
  state: "sending" | "failed" | "confirmed";
  reason: string | null;
  message: string | null;
  detail: string | null;
  retryable: boolean;
  title: string | null;
  changedFields: string[];
  sent: number;
  serverVersion: number | null;
  localVersion: number | null;
  created?: { type: string; at: string; by: string } | null;
  ops: { fn: string; kind: string; act: string; ids: string[]; rel: { from_id: string; to_id: string; kind: string } | null }[];
}

export interface OutboxState {
  sending: number;
  failed: OutboxGroup[];
  failedTypes: string[];
}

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
  "items.call": [{ fn: string; args: Record<string, unknown> }, unknown];
  "items.list": [{ args: Record<string, unknown> }, ItemListing];
  "items.card": [{ id: string }, ItemCard | null];
  "outbox.state": [None, OutboxState];
  "outbox.group": [{ item: string }, OutboxGroup | null];
  "outbox.retry": [{ id: string }, null];
  "outbox.discard": [{ id: string }, null];
  "sync.watch": [{ tag: string; items: { id: string; type: string }[]; types: string[] }, null];
  "sync.unwatch": [{ tag: string }, null];
  "sync.stale": [{ tag: string }, boolean];
  "sync.refresh": [None, null];
}

/** Engine events: name -> data. */
export interface EngineEvents {
  "session.changed": SessionState;
  "prefs.changed": { data: PrefData | null };
  "prefs.heldSections": { sections: string[] };
  "outbox.changed": OutboxState;
  "sync.snapshot": Record<string, never>;
  "sync.changes": { generation: number; staleTypes: string[] };
}

export type EngineOp = keyof EngineOps;
export type EngineEvent = keyof EngineEvents;
