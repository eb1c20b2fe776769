// The link field of the calendar creation form: with a link the new calendar is a subscription.
import { TextField } from "@mui/material";
import { useTranslation } from "react-i18next";

/** The longest link the server takes. */
export const kFeedUrlMax = 2000;

export interface CalendarLinkFieldProps {
  value: string;
  onChange(value: string): void;
  onEnter(): void;
}

export function CalendarLinkField({ value, onChange, onEnter }: CalendarLinkFieldProps) {
  const { t } = useTranslation();
  return (
    <TextField
      fullWidth
      margin="dense"
      type="url"
      label={t("sec.events.feedUrl")}
      placeholder="https://… .ics"
      helperText={t("sec.events.feedUrlHelp")}
      value={value}
      inputProps={{ maxLength: kFeedUrlMax }}
      onChange={(e) => onChange(e.target.value)}
      onKeyDown={(e) => {
        if (e.key === "Enter") onEnter();
      }}
    />
  );
}
