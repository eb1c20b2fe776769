// The fields of an event that the card's editor and the create form share: title, the days and
// times with the all-day switch and the zone, the repeat, the location and (on the card) the status.
import { MenuItem, Stack, TextField } from "@mui/material";
import { useTranslation } from "react-i18next";
import { limitCounter } from "../../card/inputLimits";
import { tk } from "../../foundation/i18n/textKey";
import { PlanningTitleField } from "../PlanningTitleField";
import { PickerLocale } from "../tasks/PickerLocale";
import { RepeatEditor } from "../tasks/RepeatEditor";
import { WhenEditor, type WhenTexts } from "../tasks/WhenEditor";
import { kLocationMax, repeatWhenOf, taskWhenOf, withTaskWhen, type EventDraft } from "./eventDraft";
import type { EventStatus } from "./eventsApi";

const kEventWhenTexts: WhenTexts = {
  timed: tk("ed.event.allDay"),
  allDay: true,
  start: tk("ed.event.start"),
  startTime: tk("ed.event.startTime"),
  due: tk("ed.event.end"),
  dueTime: tk("ed.event.endTime"),
};

const kStatusText: Record<EventStatus, string> = {
  confirmed: tk("ed.event.statusConfirmed"),
  cancelled: tk("ed.event.statusCancelled"),
};

export interface EventFieldsProps {
  draft: EventDraft;
  onChange(draft: EventDraft): void;
  autoFocus?: boolean;
  withStatus?: boolean;
  /** Shown below the repeat settings (the saved rule in words). */
  ruleText?: string | null;
}

export function EventFields({ draft, onChange, autoFocus, withStatus, ruleText }: EventFieldsProps) {
  const { t } = useTranslation();
  const set = (patch: Partial<EventDraft>) => onChange({ ...draft, ...patch });
  return (
    <PickerLocale>
      <Stack spacing={2} sx={{ pt: 1 }}>
        <PlanningTitleField title={draft.title} autoFocus={autoFocus} onChange={(title) => set({ title })} />
        <WhenEditor when={taskWhenOf(draft)} texts={kEventWhenTexts} onChange={(when) => onChange(withTaskWhen(draft, when))} />
        <RepeatEditor when={repeatWhenOf(draft)} repeat={draft.repeat} onChange={(repeat) => set({ repeat })} />
        {ruleText && <div data-testid="event-rule">{ruleText}</div>}
        <TextField
          fullWidth
          label={t("ed.event.location")}
          value={draft.location}
          inputProps={{ maxLength: kLocationMax }}
          helperText={limitCounter(draft.location, kLocationMax)}
          onChange={(e) => set({ location: e.target.value })}
        />
        {withStatus && (
          <TextField
            select
            size="small"
            sx={{ maxWidth: 220 }}
            label={t("ed.event.status")}
            value={draft.status}
            onChange={(e) => set({ status: e.target.value as EventStatus })}
          >
            {(Object.keys(kStatusText) as EventStatus[]).map((status) => (
              <MenuItem key={status} value={status}>
                {t(kStatusText[status])}
              </MenuItem>
            ))}
          </TextField>
        )}
      </Stack>
    </PickerLocale>
  );
}
