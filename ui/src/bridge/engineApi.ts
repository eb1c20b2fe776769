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
}

/** Engine events: name -> data. */
export interface EngineEvents {
  "session.changed": SessionState;
  "prefs.changed": { data: PrefData | null };
  "prefs.heldSections": { sections: string[] };
}

export type EngineOp = keyof EngineOps;
export type EngineEvent = keyof EngineEvents;
