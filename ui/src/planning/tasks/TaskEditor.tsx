// The task card's own section: the task's fields with Save and Cancel, saved through the card's
// version chain (the engine may ask "Change all repeats?" or the complete dialog on the way), and
// the occurrences of a repeating task.
import { Alert, Button, CircularProgress, Stack } from "@mui/material";
import { useCallback, useEffect, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import { engineCall } from "../../bridge/bridgeClient";
import type { TaskForm } from "../../bridge/engineApi";
import { SaveChain, saveFailureMessage } from "../../card/saveChain";
import { errorText } from "../../foundation/errorText";
import { showNotice } from "../../lists/notice";
import type { EditorProps } from "../../shell/itemTypes";
import { unsavedGuard } from "../../shell/unsavedGuard";
import { ruleText } from "../ruleText";
import { OccurrenceList } from "./OccurrenceList";
import { saveTask, type SaveOutcome } from "./taskActions";
import { draftOf, sameDraft, saveFields, type TaskDraft } from "./taskDraft";
import { TaskFields } from "./TaskFields";

export default function TaskEditor({ itemId, version, stale, onLiveTitle }: EditorProps) {
  const { t } = useTranslation();
  const [form, setForm] = useState<TaskForm | null>(null);
  const [draft, setDraft] = useState<TaskDraft | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [saving, setSaving] = useState(false);
  const chain = useRef<SaveChain | null>(null);
  const shown = useRef<TaskForm | null>(null);

  // Reads the form. Input typed while the read was under way stays: what the user started from
  // is the draft saved (`sent`) after a save, the form on screen otherwise.
  const load = useCallback(
    async (sent?: TaskDraft) => {
      try {
        const next = await engineCall("tasks.form", { id: itemId });
        const startedFrom = sent ?? (shown.current && draftOf(shown.current));
        chain.current ??= new SaveChain(next.version);
        chain.current.adopt(next.version);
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
  // A new version of the card (an occurrence changed, the refresh arrows were pressed) is read
  // again unless the user is editing: their input stays.
  const editing = useRef(dirty);
  editing.current = dirty;
  useEffect(() => {
    if (!editing.current || chain.current === null) void load();
  }, [load, version]);
  useEffect(() => (dirty ? unsavedGuard.markDirty("misc.unsaved.body") : undefined), [dirty]);
  // The breadcrumbs follow the title while it is being changed.
  const typedTitle = draft && form && draft.title !== form.title ? draft.title : null;
  useEffect(() => {
    onLiveTitle(typedTitle);
  }, [onLiveTitle, typedTitle]);
  useEffect(() => () => onLiveTitle(null), [onLiveTitle]);

  if (error && !form) return <Alert severity="error">{error}</Alert>;
  if (!form || !draft) return <CircularProgress aria-label={t("common.loading")} />;

  const save = async () => {
    setSaving(true);
    const sent = draft;
    let outcome: SaveOutcome = { saved: false };
    try {
      await chain.current!.run(async (version) => {
        outcome = await saveTask({ id: itemId, version, base: form, ...saveFields(sent, t("ed.common.untitled")) });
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
    <Stack spacing={1} data-testid="task-editor">
      <TaskFields draft={draft} onChange={setDraft} ruleText={ruleText(form.rule, t)} />
      <Stack direction="row" spacing={1}>
        <Button variant="contained" disabled={!dirty || saving || stale} onClick={() => void save()}>
          {t("common.save")}
        </Button>
        <Button disabled={!dirty || saving} onClick={() => setDraft(draftOf(form))}>
          {t("common.cancel")}
        </Button>
      </Stack>
      {form.recurring && <OccurrenceList taskId={itemId} version={form.version} onChanged={() => void load()} />}
    </Stack>
  );
}
