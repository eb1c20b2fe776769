// "New task": the title, the four statuses and the same date, zone and repeat editor as the card;
// the engine creates it (a new task never asks anything first).
import { Button, CircularProgress, DialogActions, DialogContent, Typography } from "@mui/material";
import { useEffect, useState } from "react";
import { useTranslation } from "react-i18next";
import { engineCall } from "../../bridge/bridgeClient";
import type { TaskForm } from "../../bridge/engineApi";
import { errorText } from "../../foundation/errorText";
import type { CreateFormProps } from "../../shell/itemTypes";
import { saveTask } from "./taskActions";
import { draftOf, saveFields, type TaskDraft } from "./taskDraft";
import { TaskFields } from "./TaskFields";

export default function TaskCreateForm({ initialTitle, onCreated, onCancel }: CreateFormProps) {
  const { t } = useTranslation();
  const [form, setForm] = useState<TaskForm | null>(null);
  const [draft, setDraft] = useState<TaskDraft | null>(null);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  useEffect(() => {
    engineCall("tasks.form", { id: null }).then(
      (next) => {
        setForm(next);
        setDraft({ ...draftOf(next), ...(initialTitle !== undefined && { title: initialTitle }) });
      },
      (e: unknown) => setError(errorText(e, t)),
    );
  }, [t, initialTitle]);

  const create = async () => {
    if (!form || !draft) return;
    setBusy(true);
    setError(null);
    try {
      const outcome = await saveTask({
        id: null,
        version: form.version,
        base: form,
        ...saveFields(draft, t("ed.common.untitled")),
      });
      if (outcome.saved) onCreated(outcome.id);
    } catch (e) {
      setError(errorText(e, t));
    } finally {
      setBusy(false);
    }
  };

  return (
    <>
      <DialogContent>
        <Typography variant="subtitle1" component="h2">
          {t("sec.tasks.createTitle")}
        </Typography>
        {error && (
          <Typography color="error" role="alert">
            {error}
          </Typography>
        )}
        {draft ? <TaskFields draft={draft} onChange={setDraft} autoFocus /> : !error && <CircularProgress />}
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
