// The task card's own section: the task's fields with Save and Cancel, saved through the card's
// version chain (the engine may ask "Change all repeats?" or the complete dialog on the way), and
// the occurrences of a repeating task.
import { Alert, CircularProgress, Stack } from "@mui/material";
import { useTranslation } from "react-i18next";
import type { EditorProps } from "../../shell/itemTypes";
import { ruleText } from "../ruleText";
import { SaveCancelButtons } from "../SaveCancelButtons";
import { usePlanningEditor } from "../usePlanningEditor";
import { OccurrenceList } from "./OccurrenceList";
import { kTaskKind } from "./taskKind";
import { TaskFields } from "./TaskFields";

export default function TaskEditor({ itemId, version, stale, onLiveTitle }: EditorProps) {
  const { t } = useTranslation();
  const editor = usePlanningEditor(kTaskKind, { itemId, version, onLiveTitle });
  const { form, draft, error } = editor;

  if (error && !form) return <Alert severity="error">{error}</Alert>;
  if (!form || !draft) return <CircularProgress aria-label={t("common.loading")} />;

  return (
    <Stack spacing={1} data-testid="task-editor">
      <TaskFields draft={draft} onChange={editor.setDraft} ruleText={ruleText(form.rule, t)} />
      <SaveCancelButtons editor={editor} stale={stale} />
      {form.recurring && <OccurrenceList taskId={itemId} version={form.version} onChanged={editor.reload} />}
    </Stack>
  );
}
