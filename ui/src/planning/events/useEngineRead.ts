// Reads an engine answer for an events screen and reads it again whenever what it shows may have
// changed: the user's own queued changes, changes synced from elsewhere, a replaced copy and the
// preferences (calendars switched off, the week start). Reads that land while one is under way
// are folded into one more read after it.
import { useEffect, useRef, useState } from "react";
import { onEngineEvent } from "../../bridge/bridgeClient";
import { syncStore } from "../../sync/syncStore";

export interface EngineRead<T> {
  value: T | null;
  error: unknown;
  reload(): void;
}

/** `read` is called again when `key` changes; the answer of an older key is dropped. */
export function useEngineRead<T>(key: string, read: () => Promise<T>): EngineRead<T> {
  const [state, setState] = useState<{ key: string; value: T | null; error: unknown }>({ key, value: null, error: null });
  const readRef = useRef(read);
  readRef.current = read;
  const reloadRef = useRef<() => void>(() => {});
  useEffect(() => {
    let live = true;
    let reading = false;
    let again = false;
    const reload = () => {
      if (reading) {
        again = true;
        return;
      }
      reading = true;
      readRef
        .current()
        .then(
          (value) => live && setState({ key, value, error: null }),
          (error: unknown) => live && setState((s) => ({ ...s, key, error })),
        )
        .finally(() => {
          reading = false;
          if (live && again) {
            again = false;
            reload();
          }
        });
    };
    reloadRef.current = reload;
    const stops = [
      onEngineEvent("outbox.changed", reload),
      onEngineEvent("sync.changes", reload),
      onEngineEvent("sync.snapshot", reload),
      onEngineEvent("prefs.changed", reload),
      syncStore.refreshed.subscribe(reload),
    ];
    reload();
    return () => {
      live = false;
      stops.forEach((stop) => stop());
    };
  }, [key]);
  // An answer for another key is not shown: the screen waits for its own.
  const current = state.key === key;
  return { value: current ? state.value : null, error: current ? state.error : null, reload: () => reloadRef.current() };
}
