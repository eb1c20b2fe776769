// The dates of a task or an event: start and due (end) days, with times and the zone when timed.
// Choosing a start day later than the due (or without one) moves the due to it; the due offers no
// day before the start.
import { Checkbox, FormControlLabel, Stack, Switch, TextField } from "@mui/material";
import { useState } from "react";
import { useTranslation } from "react-i18next";
import type { TaskWhen } from "../../bridge/engineApi";
import { tk } from "../../foundation/i18n/textKey";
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

/** The text keys of the editor's fields; `allDay` names a switch that is on when the dates have no time. */
export interface WhenTexts {
  timed: string;
  start: string;
  startTime: string;
  due: string;
  dueTime: string;
  allDay?: boolean;
}

const kTaskTexts: WhenTexts = {
  timed: tk("ed.task.withTime"),
  start: tk("ed.task.start"),
  startTime: tk("ed.task.startTime"),
  due: tk("ed.task.due"),
  dueTime: tk("ed.task.dueTime"),
};

export function WhenEditor({
  when,
  onChange,
  texts = kTaskTexts,
}: {
  when: TaskWhen;
  onChange(when: TaskWhen): void;
  texts?: WhenTexts;
}) {
  const { t } = useTranslation();
  const at = localInstant(when.dueD, when.dueT) ?? localInstant(when.startD, when.startT);
  const zones = useZones(at, when.timed);
  // Until the user ticks or unticks it, the box shows whether the task's zone is another than the viewer's.
  const [otherZone, setOtherZone] = useState<boolean | null>(null);
  const showZone = otherZone ?? (zones !== null && when.tz !== zones.viewer);
  const set = (patch: Partial<TaskWhen>) => onChange({ ...when, ...patch });
  return (
    <Stack spacing={1.5}>
      {texts.allDay ? (
        <FormControlLabel
          control={<Switch checked={!when.timed} onChange={(e) => set({ timed: !e.target.checked })} />}
          label={t(texts.timed)}
        />
      ) : (
        <FormControlLabel
          control={<Checkbox checked={when.timed} onChange={(e) => set({ timed: e.target.checked })} />}
          label={t(texts.timed)}
        />
      )}
      <Stack direction="row" spacing={1}>
        <DayPicker label={t(texts.start)} day={when.startD} onChange={(day) => onChange(withStartDay(when, day))} />
        {when.timed && <TimeField label={t(texts.startTime)} value={when.startT} onChange={(startT) => set({ startT })} />}
      </Stack>
      <Stack direction="row" spacing={1}>
        <DayPicker label={t(texts.due)} day={when.dueD} min={dueMinDay(when)} onChange={(dueD) => set({ dueD })} />
        {when.timed && <TimeField label={t(texts.dueTime)} value={when.dueT} onChange={(dueT) => set({ dueT })} />}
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
