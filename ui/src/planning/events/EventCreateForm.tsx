// "New event": title, the days and times with the all-day switch, the zone and the repeat, from
// the defaults the engine gives a new event; "Create" saves it.
import { Button, CircularProgress, DialogActions, DialogContent, Typography } from "@mui/material";
import { useEffect, useState } from "react";
import { useTranslation } from "react-i18next";
import { engineCall } from "../../bridge/bridgeClient";
import { errorText } from "../../foundation/errorText";
import type { CreateFormProps } from "../../shell/itemTypes";
import { saveEvent } from "./eventActions";
import { draftOf, saveFields, type EventDraft } from "./eventDraft";
import { EventFields } from "./EventFields";
import type { EventForm } from "./eventsApi";

export default function EventCreateForm({ initialTitle, onCreated, onCancel }: CreateFormProps) {
  const { t } = useTranslation();
  const [form, setForm] = useState<EventForm | null>(null);
  const [draft, setDraft] = useState<EventDraft | null>(null);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  useEffect(() => {
    engineCall("events.form", { id: null }).then(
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
      const outcome = await saveEvent({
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
          {t("sec.events.createTitle")}
        </Typography>
        {error && (
          <Typography color="error" role="alert">
            {error}
          </Typography>
        )}
        {draft ? <EventFields draft={draft} onChange={setDraft} autoFocus /> : !error && <CircularProgress />}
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
