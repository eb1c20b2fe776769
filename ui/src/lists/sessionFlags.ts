// Named switches shared by screens for the rest of the run (not kept across starts):
// "showAll.<type>", "orphans.<type>" and "trash.<type>" of a section page.
import { useCallback, useSyncExternalStore } from "react";
import { Observable } from "../foundation/observable";

export const sessionFlags = new Observable<Record<string, boolean>>({});

export function useSessionFlag(name: string): [boolean, (on: boolean) => void] {
  const flags = useSyncExternalStore(sessionFlags.subscribe, sessionFlags.get);
  const set = useCallback((on: boolean) => sessionFlags.set({ ...sessionFlags.get(), [name]: on }), [name]);
  return [flags[name] === true, set];
}
