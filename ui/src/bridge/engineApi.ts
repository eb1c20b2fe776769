// The engine's operations and events as the page sees them: names, arguments and results.
// One table so that the page and the engine's documentation can be compared line by line.

export interface Session {
  userId: string;
  email?: string;
}

/** What every screen can read about the signed-in session. */
export interface SessionState {
  session: Session | null;
  /** True until the authentication layer has answered when no stored session existed. */
  loading: boolean;
  /** True after a password-recovery link was opened. */
  recovery: boolean;
  /** True while the second factor is still owed. */
  mfa: boolean;
}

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

/** Where the status query stands: loading, failed without data, or known. */
export interface StatusState {
  loading: boolean;
  failed: boolean;
  status: UserStatus | null;
}

export interface VersionPolicy {
  /** The own version is below the minimum: the app must not open. */
  required: boolean;
  /** A newer version exists; null when there is none. */
  latest: string | null;
}

export type PrefValue = unknown;
export type PrefData = Record<string, PrefValue>;

export interface PrefsState {
  /** True once the preferences of the signed-in user are known. */
  loaded: boolean;
  data: PrefData;
}

export interface SignUpArgs {
  email: string;
  password: string;
  displayName: string;
  lang: string;
  captchaToken: string | null;
}

/** Engine operations: name -> [arguments, result]. */
export interface EngineOps {
  "session.state": [Record<string, never>, SessionState];
  "session.signIn": [{ email: string; password: string; captchaToken: string | null }, null];
  "session.signUp": [SignUpArgs, null];
  "session.nameAvailable": [{ name: string }, boolean];
  "session.resetPassword": [{ email: string; captchaToken: string | null }, null];
  "session.updatePassword": [{ password: string }, null];
  "session.mfaVerify": [{ code: string }, null];
  "session.mfaRecover": [{ code: string }, boolean];
  "session.signOut": [{ wipe: boolean }, null];
  "session.status": [Record<string, never>, StatusState];
  "session.legalAccept": [{ terms: string; privacy: string }, null];
  "session.cancelDeletion": [Record<string, never>, null];
  "session.versionPolicy": [Record<string, never>, VersionPolicy];
  "prefs.get": [Record<string, never>, PrefsState];
  "prefs.set": [{ key: string; value: PrefValue }, null];
}

/** Engine events: name -> data. */
export interface EngineEvents {
  "session.changed": SessionState;
  "session.statusChanged": StatusState;
  "session.versionPolicy": VersionPolicy;
  "prefs.changed": PrefsState;
}

export type EngineOp = keyof EngineOps;
export type EngineEvent = keyof EngineEvents;
