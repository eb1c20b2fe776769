// "Move this time": a new moment for one occurrence, date and time for a timed task, a day for a
// date-only one. Loaded on first use: the pickers are large and the missed dialog is in the start
// bundle with the task rows.
import { Button, Dialog, DialogActions, DialogContent, DialogTitle } from "@mui/material";
import { DatePicker } from "@mui/x-date-pickers/DatePicker";
import { DateTimePicker } from "@mui/x-date-pickers/DateTimePicker";
import { useState } from "react";
import { useTranslation } from "react-i18next";
import { useBackCloses } from "../../shell/useBackCloses";
import { PickerLocale } from "./PickerLocale";
import { dayOf } from "./whenRules";

export interface MovePickerProps {
  timed: boolean;
  /** The occurrence's due now, where the picker starts. */
  due: string;
  /** An instant for a timed task, a day for a date-only one; null when the user gave up. */
  onAnswer(to: string | null): void;
}

export default function MovePicker({ timed, due, onAnswer }: MovePickerProps) {
  const { t } = useTranslation();
  const [value, setValue] = useState<Date | null>(() => new Date(due));
  useBackCloses(true, () => onAnswer(null));
  const valid = value !== null && !Number.isNaN(value.getTime());
  const label = t("misc.missed.moveTitle");
  return (
    <Dialog open onClose={() => onAnswer(null)} aria-labelledby="move-title">
      <DialogTitle id="move-title">{label}</DialogTitle>
      <DialogContent sx={{ pt: 1 }}>
        <PickerLocale>
          {timed ? (
            <DateTimePicker label={label} value={value} onChange={setValue} ampm={false} />
          ) : (
            <DatePicker label={label} value={value} onChange={setValue} />
          )}
        </PickerLocale>
      </DialogContent>
      <DialogActions>
        <Button onClick={() => onAnswer(null)}>{t("common.cancel")}</Button>
        <Button
          variant="contained"
          disabled={!valid}
          onClick={() => valid && onAnswer(timed ? value.toISOString() : dayOf(value))}
        >
          {t("misc.missed.move")}
        </Button>
      </DialogActions>
    </Dialog>
  );
}
