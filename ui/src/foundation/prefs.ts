// The page's view of the user's preferences. The engine keeps the preference store (cache, pending
// and held values, the Backend round trips); the page reads its data and sends each change as one
// "prefs.set". A plain web page without the engine keeps its choices in local storage instead.
import { useCallback, useSyncExternalStore } from "react";
import { engineCall, platformKind } from "../bridge/bridgeClient";
import type { PrefData, PrefValue } from "../bridge/engineApi";
import { followEngine } from "../bridge/followEngine";
import { readJson, writeText } from "./localStore";
import { Observable } from "./observable";

/** The local storage key of the preference cache (also read by the start page's boot script). */
export const kPrefsCacheKey = "prefs.cache";

export interface PrefsState {
  /** True once the signed-in user's preferences have been loaded. */
  ready: boolean;
  data: PrefData;
}

export class PrefsStore {
  readonly state = new Observable<PrefsState>({ ready: false, data: readJson<PrefData>(kPrefsCacheKey) ?? {} });

  /** Asks the engine for its data and follows its changes; without the engine, the cache is all there is. */
  start(): () => void {
    if (platformKind() === "web") {
      this.state.set({ ready: true, data: this.state.get().data });
      return () => {};
    }
    return followEngine(
      this.state,
      "prefs.all",
      (all) => ({ ready: all.ready, data: all.data ?? {} }),
      "prefs.changed",
      (change, current) => ({ ready: current.ready || change.data !== null, data: change.data ?? {} }),
    );
  }

  /** Sets one preference; the engine applies it at once and reports the outcome as an event. */
  async set(key: string, value: PrefValue): Promise<void> {
    const { ready, data } = this.state.get();
    const next = { ...data, [key]: value };
    this.state.set({ ready, data: next });
    if (platformKind() === "web") return writeText(kPrefsCacheKey, JSON.stringify(next));
    await engineCall("prefs.set", { key, value });
  }
}

export const prefsStore = new PrefsStore();

export function usePrefsState(): PrefsState {
  return useSyncExternalStore(prefsStore.state.subscribe, prefsStore.state.get);
}

/** The current value of a preference (the default when absent) and its setter. */
export function usePref<T extends PrefValue>(key: string, fallback: T): [T, (value: T) => Promise<void>] {
  const { data } = usePrefsState();
  const value = (key in data ? data[key] : fallback) as T;
  const setValue = useCallback((next: T) => prefsStore.set(key, next), [key]);
  return [value, setValue];
}

/** Tells the engine what the defaults of "ui.mode" and "i18n.lang" depend on. */
export function tellPrefsEnvironment(lang: string): void {
  if (platformKind() !== "desktop") return;
  const systemLight = window.matchMedia?.("(prefers-color-scheme: light)").matches === true;
  engineCall("prefs.environment", { systemLight, lang }).catch((error: unknown) =>
    console.warn("[prefs] окружение не передано", error),
  );
}
