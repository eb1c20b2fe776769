// The task's dates: start and due days, with times and the zone when timed. Choosing a start day
// later than the due (or without one) moves the due to it; the due offers no day before the start.
import { Checkbox, FormControlLabel, Stack, TextField } from "@mui/material";
import { useState } from "react";
import { useTranslation } from "react-i18next";
import type { TaskWhen } from "../../bridge/engineApi";
import { DayPicker } from "./DayPicker";
import { useZones, ZoneChooser } from "./ZoneChooser";
import { dueMinDay, localInstant, withStartDay } from "./whenRules";

function TimeField({ label, value, onChange }: { label: string; value: string; onChange(time: string): void }) {
  return (
    <TextField
      type="time"
      size="small"
      label={label}
      value={value}
      InputLabelProps={{ shrink: true }}
      onChange={(e) => e.target.value && onChange(e.target.value)}
    />
  );
}

export function WhenEditor({ when, onChange }: { when: TaskWhen; onChange(when: TaskWhen): void }) {
  const { t } = useTranslation();
  const at = localInstant(when.dueD, when.dueT) ?? localInstant(when.startD, when.startT);
  const zones = useZones(at, when.timed);
  // Until the user ticks or unticks it, the box shows whether the task's zone is another than the viewer's.
  const [otherZone, setOtherZone] = useState<boolean | null>(null);
  const showZone = otherZone ?? (zones !== null && when.tz !== zones.viewer);
  const set = (patch: Partial<TaskWhen>) => onChange({ ...when, ...patch });
  return (
    <Stack spacing={1.5}>
      <FormControlLabel
        control={<Checkbox checked={when.timed} onChange={(e) => set({ timed: e.target.checked })} />}
        label={t("ed.task.withTime")}
      />
      <Stack direction="row" spacing={1}>
        <DayPicker label={t("ed.task.start")} day={when.startD} onChange={(day) => onChange(withStartDay(when, day))} />
        {when.timed && <TimeField label={t("ed.task.startTime")} value={when.startT} onChange={(startT) => set({ startT })} />}
      </Stack>
      <Stack direction="row" spacing={1}>
        <DayPicker label={t("ed.task.due")} day={when.dueD} min={dueMinDay(when)} onChange={(dueD) => set({ dueD })} />
        {when.timed && <TimeField label={t("ed.task.dueTime")} value={when.dueT} onChange={(dueT) => set({ dueT })} />}
      </Stack>
      {when.timed && zones && (
        <>
          <FormControlLabel
            control={
              <Checkbox
                checked={showZone}
                onChange={(e) => {
                  setOtherZone(e.target.checked);
                  if (!e.target.checked) set({ tz: zones.viewer });
                }}
              />
            }
            label={t("ed.event.zoneOther")}
          />
          {showZone && (
            <ZoneChooser
              zones={zones}
              zone={when.tz}
              at={at}
              time={when.dueD ? when.dueT : when.startT}
              onChange={(tz) => set({ tz })}
            />
          )}
        </>
      )}
    </Stack>
  );
}
