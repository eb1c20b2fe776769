// The Create button's work in a create form: busy while it runs, its failure kept as the user's text.
import { useState } from "react";
import { useTranslation } from "react-i18next";
import { errorText } from "../foundation/errorText";

export interface CreateAction {
  busy: boolean;
  /** The last failure's text; null while none is shown. */
  error: string | null;
  setError(error: string | null): void;
  /** Runs `action` with the form busy and the shown failure cleared; a throw becomes `error`. */
  run(action: () => Promise<void>): Promise<void>;
}

export function useCreateAction(): CreateAction {
  const { t } = useTranslation();
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const run = async (action: () => Promise<void>) => {
    setBusy(true);
    setError(null);
    try {
      await action();
    } catch (e) {
      setError(errorText(e, t));
    } finally {
      setBusy(false);
    }
  };
  return { busy, error, setError, run };
}
