// The task's repeat: frequency, interval (1 and up) and the last day (none: "indefinitely", no day
// before the due). A task without a due day cannot repeat: the editor says so instead.
import { MenuItem, Stack, TextField, Typography } from "@mui/material";
import { useTranslation } from "react-i18next";
import type { RepeatFreq, TaskRepeat, TaskWhen } from "../../bridge/engineApi";
import { tk } from "../../foundation/i18n/textKey";
import { DayPicker } from "./DayPicker";
import { canRepeat, intervalOf, untilMinDay } from "./whenRules";

// The frequencies by the plain word of their rule text ("Daily").
const kFrequencies: Array<[RepeatFreq, string]> = [
  ["daily", tk("misc.recurrence.everyDay")],
  ["weekly", tk("misc.recurrence.everyWeek")],
  ["monthly", tk("misc.recurrence.everyMonth")],
  ["yearly", tk("misc.recurrence.everyYear")],
];

export function RepeatEditor({
  when,
  repeat,
  onChange,
}: {
  when: TaskWhen;
  repeat: TaskRepeat;
  onChange(repeat: TaskRepeat): void;
}) {
  const { t } = useTranslation();
  if (!canRepeat(when)) {
    return (
      <Typography variant="body2" color="text.secondary">
        {t("ed.task.repeatNeedsDue")}
      </Typography>
    );
  }
  const set = (patch: Partial<TaskRepeat>) => onChange({ ...repeat, ...patch });
  return (
    <Stack direction="row" spacing={1} flexWrap="wrap" useFlexGap>
      <TextField
        select
        size="small"
        sx={{ minWidth: 180 }}
        label={t("ed.recurrence.freq")}
        value={repeat.freq}
        onChange={(e) => set({ freq: e.target.value as RepeatFreq })}
      >
        <MenuItem value="none">{t("ed.recurrence.none")}</MenuItem>
        {kFrequencies.map(([freq, key]) => (
          <MenuItem key={freq} value={freq}>
            {t(key, { count: 1, context: "plain" })}
          </MenuItem>
        ))}
      </TextField>
      {repeat.freq !== "none" && (
        <>
          <TextField
            type="number"
            size="small"
            sx={{ width: 120 }}
            label={t("ed.recurrence.interval")}
            value={repeat.interval}
            inputProps={{ min: 1, step: 1 }}
            onChange={(e) => set({ interval: intervalOf(e.target.value) })}
          />
          <DayPicker
            label={t("ed.recurrence.until")}
            day={repeat.until}
            min={untilMinDay(when)}
            emptyText={t("ed.recurrence.forever")}
            onChange={(until) => set({ until })}
          />
        </>
      )}
    </Stack>
  );
}
