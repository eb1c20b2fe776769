// The session, the account's status and the version check as the engine reports them.
import { useSyncExternalStore } from "react";
import { platformKind } from "../bridge/bridgeClient";
import type { SessionState } from "../bridge/engineApi";
import { followEngine } from "../bridge/followEngine";
import { kAppVersion } from "../config";
import { Observable } from "../foundation/observable";

const kNoSession: Omit<SessionState, "gate" | "loading"> = {
  recovery: false,
  mfa: false,
  user: null,
  status: null,
  update: { required: false, available: false, latest: null, version: kAppVersion },
};

export class SessionStore {
  readonly state = new Observable<SessionState>({ ...kNoSession, gate: "splash", loading: true });

  /** Reads the state from the engine and follows its reports; returns the stop function. */
  start(): () => void {
    if (platformKind() === "web") {
      // A plain web page has no engine yet: there is nobody to sign in with but the form.
      this.state.set({ ...kNoSession, gate: "signIn", loading: false });
      return () => {};
    }
    const same = (s: SessionState) => s;
    return followEngine(this.state, "session.state", same, "session.changed", same);
  }
}

export const sessionStore = new SessionStore();

export function useObservable<T>(o: Observable<T>): T {
  return useSyncExternalStore(o.subscribe, o.get);
}
