// The create dialog of a task or an event: the type's fields filled from the defaults the engine
// gives a new item (the title prefilled when given); "Create" saves it, asking what the type asks.
import { Button, CircularProgress, DialogActions, DialogContent, Typography } from "@mui/material";
import { useEffect, useState, type ComponentType } from "react";
import { useTranslation } from "react-i18next";
import { useCreateAction } from "../card/useCreateAction";
import { errorText } from "../foundation/errorText";
import type { CreateFormProps } from "../shell/itemTypes";
import type { PlanningKind } from "./planningKind";

/** What a type's fields component takes in the create dialog. */
export interface CreateFieldsProps<D> {
  draft: D;
  onChange(draft: D): void;
  autoFocus?: boolean;
}

export interface PlanningCreateFormProps<F, D extends { title: string }> extends CreateFormProps {
  kind: PlanningKind<F, D>;
  Fields: ComponentType<CreateFieldsProps<D>>;
  /** Text key of the dialog's heading. */
  titleKey: string;
}

export function PlanningCreateForm<F, D extends { title: string }>({
  kind,
  Fields,
  titleKey,
  initialTitle,
  onCreated,
  onCancel,
}: PlanningCreateFormProps<F, D>) {
  const { t } = useTranslation();
  const [form, setForm] = useState<F | null>(null);
  const [draft, setDraft] = useState<D | null>(null);
  const { busy, error, setError, run } = useCreateAction();
  useEffect(() => {
    kind.readForm(null).then(
      (next) => {
        setForm(next);
        setDraft({ ...kind.draftOf(next), ...(initialTitle !== undefined && { title: initialTitle }) });
      },
      (e: unknown) => setError(errorText(e, t)),
    );
  }, [kind, t, initialTitle]);

  const create = async () => {
    if (!form || !draft) return;
    await run(async () => {
      const outcome = await kind.save(null, form, draft, t("ed.common.untitled"));
      if (outcome.saved) onCreated(outcome.id);
    });
  };

  return (
    <>
      <DialogContent>
        <Typography variant="subtitle1" component="h2">
          {t(titleKey)}
        </Typography>
        {error && (
          <Typography color="error" role="alert">
            {error}
          </Typography>
        )}
        {draft ? <Fields draft={draft} onChange={setDraft} autoFocus /> : !error && <CircularProgress />}
      </DialogContent>
      <DialogActions>
        <Button onClick={onCancel}>{t("common.cancel")}</Button>
        <Button variant="contained" disabled={busy || !draft} onClick={() => void create()}>
          {t("ed.common.create")}
        </Button>
      </DialogActions>
    </>
  );
}
