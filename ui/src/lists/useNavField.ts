// A field remembered per navigation entry (a filter's text), read when the entry is shown.
import { useCallback, useState } from "react";
import { useObservable } from "../core/sessionStore";
import { navEntryKey } from "../shell/navState";
import { appNavigator, appNavState } from "../shell/navigation";

export function useNavField(field: string): [string, (value: string) => void] {
  const location = useObservable(appNavigator().location);
  const entry = navEntryKey(location.key, location);
  const [value, setValue] = useState(() => {
    const saved = appNavState().get(entry, field);
    return typeof saved === "string" ? saved : "";
  });
  const set = useCallback(
    (next: string) => {
      setValue(next);
      appNavState().set(entry, field, next);
    },
    [entry, field],
  );
  return [value, set];
}
