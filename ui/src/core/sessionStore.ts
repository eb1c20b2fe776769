// The session, the user's status and the version policy as the engine reports them.
import { useSyncExternalStore } from "react";
import { platformKind } from "../bridge/bridgeClient";
import { followEngine } from "../bridge/followEngine";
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
      followEngine(this.session, "session.state", "session.changed"),
      followEngine(this.status, "session.status", "session.statusChanged"),
      followEngine(this.policy, "session.versionPolicy", "session.versionPolicy"),
    ];
    return () => stops.forEach((stop) => stop());
  }
}

export const sessionStore = new SessionStore();

export function useObservable<T>(o: Observable<T>): T {
  return useSyncExternalStore(o.subscribe, o.get);
}
