// An event the viewer may not change (from a subscribed calendar, or shared with them to read or
// comment): what it says, without fields.
import { Stack, Typography } from "@mui/material";
import { useTranslation } from "react-i18next";
import { useLocale } from "../../foundation/LocaleProvider";
import { shortDayText } from "./dayText";
import type { EventForm } from "./eventsApi";

export function EventReadOnly({ form, ruleText }: { form: EventForm; ruleText: string | null }) {
  const { t } = useTranslation();
  const fmt = useLocale();
  const { when } = form;
  const first = shortDayText(fmt, when.startD);
  const days = when.endD && when.endD !== when.startD ? `${first} – ${shortDayText(fmt, when.endD)}` : first;
  const times = form.allDay ? t("ed.event.allDay") : `${when.startT}${when.endT ? ` – ${when.endT}` : ""} (${when.tz})`;
  return (
    <Stack spacing={0.5} data-testid="event-read-only">
      <Typography variant="h6" component="h2">
        {form.title || t("misc.noTitle")}
      </Typography>
      <Typography variant="body2">{`${days}, ${times}`}</Typography>
      {ruleText && <Typography variant="body2">{ruleText}</Typography>}
      {form.location && <Typography variant="body2">{form.location}</Typography>}
      <Typography variant="caption" color="text.secondary">
        {t("ed.event.readOnly")}
      </Typography>
    </Stack>
  );
}
