// A day field of the task editors: a date picker over "YYYY-MM-DD" days, "" for none, offering no
// day before `min`.
import { DatePicker } from "@mui/x-date-pickers/DatePicker";
import { useEffect, useState } from "react";
import { dateOf, dayOf } from "./whenRules";

export interface DayPickerProps {
  label: string;
  day: string;
  min?: string | null;
  /** Shown under an empty field. */
  emptyText?: string;
  onChange(day: string): void;
}

// A day still being typed is not a day yet: its year reads as a valid year 2, 20, 202 on the way
// to 2026, and a month or day alone as an invalid date.
const isWhole = (date: Date | null) => date === null || (!Number.isNaN(date.getTime()) && date.getFullYear() >= 1000);

export function DayPicker({ label, day, min, emptyText, onChange }: DayPickerProps) {
  // The field shows what is being typed; the picker would reset a value its owner did not take.
  const [shown, setShown] = useState<Date | null>(() => dateOf(day));
  useEffect(() => {
    setShown((current) => (isWhole(current) && dayOf(current) === day ? current : dateOf(day)));
  }, [day]);
  const minDate = min ? dateOf(min) : null;
  return (
    <DatePicker
      label={label}
      value={shown}
      minDate={minDate ?? undefined}
      onChange={(date) => {
        setShown(date);
        if (!isWhole(date)) return;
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
