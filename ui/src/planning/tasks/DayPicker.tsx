// A day field of the task editors: a date picker over "YYYY-MM-DD" days, "" for none, offering no
// day before `min`.
import { DatePicker } from "@mui/x-date-pickers/DatePicker";
import { dateOf, dayOf } from "./whenRules";

export interface DayPickerProps {
  label: string;
  day: string;
  min?: string | null;
  /** Shown under an empty field. */
  emptyText?: string;
  onChange(day: string): void;
}

export function DayPicker({ label, day, min, emptyText, onChange }: DayPickerProps) {
  const minDate = min ? dateOf(min) : null;
  return (
    <DatePicker
      label={label}
      value={dateOf(day)}
      minDate={minDate ?? undefined}
      onChange={(date) => {
        // A day still being typed is not a day yet: the field keeps it until it is whole.
        if (date && Number.isNaN(date.getTime())) return;
        const next = dayOf(date);
        if (next !== day) onChange(next);
      }}
      slotProps={{
        field: { clearable: true },
        textField: { size: "small", helperText: !day && emptyText ? emptyText : undefined },
      }}
    />
  );
}
