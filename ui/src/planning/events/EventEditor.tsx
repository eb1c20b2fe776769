// The event card's own section: the event's fields with Save and Cancel, saved through the card's
// version chain (a change of the series asks first), the read-only description, and the meetings
// of a repeating event with their menu. An event the viewer may not change is shown, not edited.
import { Alert, CircularProgress, Stack, Typography } from "@mui/material";
import { useTranslation } from "react-i18next";
import type { EditorProps } from "../../shell/itemTypes";
import { ruleText } from "../ruleText";
import { SaveCancelButtons } from "../SaveCancelButtons";
import { usePlanningEditor } from "../usePlanningEditor";
import { kEventKind } from "./eventKind";
import { EventFields } from "./EventFields";
import { EventOccurrences } from "./EventOccurrences";
import { EventReadOnly } from "./EventReadOnly";
import { LinkedText } from "./LinkedText";

export default function EventEditor({ itemId, version, stale, onLiveTitle }: EditorProps) {
  const { t } = useTranslation();
  const editor = usePlanningEditor(kEventKind, { itemId, version, onLiveTitle });
  const { form, draft, error } = editor;

  if (error && !form) return <Alert severity="error">{error}</Alert>;
  if (!form || !draft) return <CircularProgress aria-label={t("common.loading")} />;
  const rule = ruleText(form.rule, t);

  return (
    <Stack spacing={1} data-testid="event-card">
      {form.editable ? (
        <>
          <EventFields draft={draft} onChange={editor.setDraft} withStatus ruleText={rule} />
          <SaveCancelButtons editor={editor} stale={stale} />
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
