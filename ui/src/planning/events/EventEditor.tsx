// The event card's own section: the event's fields with Save and Cancel, saved through the card's
// version chain (a change of the series asks first), the read-only description, and the meetings
// of a repeating event with their menu. An event the viewer may not change is shown, not edited.
import { Alert, Button, CircularProgress, Stack, Typography } from "@mui/material";
import { useCallback, useEffect, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import { engineCall } from "../../bridge/bridgeClient";
import { SaveChain, saveFailureMessage } from "../../card/saveChain";
import { errorText } from "../../foundation/errorText";
import { showNotice } from "../../lists/notice";
import type { EditorProps } from "../../shell/itemTypes";
import { unsavedGuard } from "../../shell/unsavedGuard";
import { ruleText } from "../ruleText";
import { saveEvent, type EventSaveOutcome } from "./eventActions";
import { draftOf, sameDraft, saveFields, type EventDraft } from "./eventDraft";
import { EventFields } from "./EventFields";
import { EventOccurrences } from "./EventOccurrences";
import { EventReadOnly } from "./EventReadOnly";
import type { EventForm } from "./eventsApi";
import { LinkedText } from "./LinkedText";

export default function EventEditor({ itemId, version, stale, onLiveTitle }: EditorProps) {
  const { t } = useTranslation();
  const [form, setForm] = useState<EventForm | null>(null);
  const [draft, setDraft] = useState<EventDraft | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [saving, setSaving] = useState(false);
  const chain = useRef<SaveChain | null>(null);
  const shown = useRef<EventForm | null>(null);

  // Reads the form. Input typed while the read was under way stays: what the user started from
  // is the draft saved (`sent`) after a save, the form on screen otherwise.
  const load = useCallback(
    async (sent?: EventDraft) => {
      try {
        const next = await engineCall("events.form", { id: itemId });
        // A stored event always has its version; only a new one has none.
        const version = next.version ?? 0;
        const startedFrom = sent ?? (shown.current && draftOf(shown.current));
        chain.current ??= new SaveChain(version);
        chain.current.adopt(version);
        shown.current = next;
        setForm(next);
        setDraft((current) => (current && startedFrom && !sameDraft(current, startedFrom) ? current : draftOf(next)));
        setError(null);
      } catch (e) {
        setError(errorText(e, t));
      }
    },
    [itemId, t],
  );
  const dirty = form !== null && draft !== null && !sameDraft(draft, draftOf(form));
  // A new version of the card is read again unless the user is editing: their input stays.
  const editing = useRef(dirty);
  editing.current = dirty;
  useEffect(() => {
    if (!editing.current || chain.current === null) void load();
  }, [load, version]);
  useEffect(() => (dirty ? unsavedGuard.markDirty("misc.unsaved.body") : undefined), [dirty]);
  const typedTitle = draft && form && draft.title !== form.title ? draft.title : null;
  useEffect(() => {
    onLiveTitle(typedTitle);
  }, [onLiveTitle, typedTitle]);
  useEffect(() => () => onLiveTitle(null), [onLiveTitle]);

  if (error && !form) return <Alert severity="error">{error}</Alert>;
  if (!form || !draft) return <CircularProgress aria-label={t("common.loading")} />;
  const rule = ruleText(form.rule, t);

  const save = async () => {
    setSaving(true);
    const sent = draft;
    let outcome: EventSaveOutcome = { saved: false };
    try {
      await chain.current!.run(async (version) => {
        outcome = await saveEvent({ id: itemId, version, base: form, ...saveFields(sent, t("ed.common.untitled")) });
        return outcome.saved ? outcome.version : version;
      });
      if (outcome.saved) await load(sent);
    } catch (e) {
      showNotice(saveFailureMessage(e, t));
    } finally {
      setSaving(false);
    }
  };

  return (
    <Stack spacing={1} data-testid="event-card">
      {form.editable ? (
        <>
          <EventFields draft={draft} onChange={setDraft} withStatus ruleText={rule} />
          <Stack direction="row" spacing={1}>
            <Button variant="contained" disabled={!dirty || saving || stale} onClick={() => void save()}>
              {t("common.save")}
            </Button>
            <Button disabled={!dirty || saving} onClick={() => setDraft(draftOf(form))}>
              {t("common.cancel")}
            </Button>
          </Stack>
        </>
      ) : (
        <EventReadOnly form={form} ruleText={rule} />
      )}
      {form.description && (
        <>
          <Typography variant="subtitle2" component="h3">
            {t("ed.event.description")}
          </Typography>
          <LinkedText text={form.description} testId="event-description" />
        </>
      )}
      {form.rrule && (
        <EventOccurrences
          eventId={itemId}
          editable={form.editable}
          version={form.version ?? 0}
          zone={form.when.tz}
          title={form.title}
        />
      )}
    </Stack>
  );
}
