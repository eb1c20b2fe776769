// The session, the user's status and the version policy as the engine reports them.
import { useSyncExternalStore } from "react";
import { engineCall, onEngineEvent, platformKind } from "../bridge/bridgeClient";
import type { SessionState, StatusState, VersionPolicy } from "../bridge/engineApi";
import { Observable } from "../foundation/observable";

const kSignedOut: SessionState = { session: null, loading: false, recovery: false, mfa: false };

export class SessionStore {
  readonly session = new Observable<SessionState>({ ...kSignedOut, loading: true });
  readonly status = new Observable<StatusState>({ loading: true, failed: false, status: null });
  readonly policy = new Observable<VersionPolicy | null>(null);

  /** Reads the current state from the engine and follows its events; returns the stop function. */
  start(): () => void {
    if (platformKind() === "web") {
      this.session.set(kSignedOut);
      return () => {};
    }
    const stops = [
      onEngineEvent("session.changed", (s) => this.session.set(s)),
      onEngineEvent("session.statusChanged", (s) => this.status.set(s)),
      onEngineEvent("session.versionPolicy", (p) => this.policy.set(p)),
    ];
    const warn = (what: string) => (error: unknown) => console.warn(`[session] ${what}`, error);
    engineCall("session.state", {}).then((s) => this.session.set(s), warn("сессия не получена"));
    engineCall("session.status", {}).then((s) => this.status.set(s), warn("статус не получен"));
    engineCall("session.versionPolicy", {}).then((p) => this.policy.set(p), warn("политика версий не получена"));
    return () => stops.forEach((stop) => stop());
  }
}

export const sessionStore = new SessionStore();

export function useObservable<T>(o: Observable<T>): T {
  return useSyncExternalStore(o.subscribe, o.get);
}
