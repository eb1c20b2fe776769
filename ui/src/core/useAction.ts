// Runs one user action at a time and keeps its error as the user's text.
import { useCallback, useState } from "react";
import { useTranslation } from "react-i18next";
import { errorText } from "../foundation/errorText";

export function useAction() {
  const { t } = useTranslation();
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const run = useCallback(
    async <T>(action: () => Promise<T>, onError?: (e: unknown) => string | null): Promise<T | undefined> => {
      setBusy(true);
      setError(null);
      try {
        return await action();
      } catch (e) {
        setError(onError?.(e) ?? errorText(e, t));
        return undefined;
      } finally {
        setBusy(false);
      }
    },
    [t],
  );
  return { busy, error, setError, run };
}
