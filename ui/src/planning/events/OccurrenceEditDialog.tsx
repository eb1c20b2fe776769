// Editing one meeting of a series (its times, title and location), or the times from this meeting
// on ("Edit this and following": the new times of this meeting, the rest follows).
import { Button, Dialog, DialogActions, DialogContent, DialogTitle, Stack, TextField } from "@mui/material";
import { useState } from "react";
import { useTranslation } from "react-i18next";
import { kTitleMax } from "../../card/inputLimits";
import { useBackCloses } from "../../shell/useBackCloses";
import { kLocationMax } from "./eventDraft";
import type { Occurrence, OccurrenceChange } from "./eventsApi";
import { fieldOf, momentOf } from "./occurrenceTimes";

export interface OccurrenceEditDialogProps {
  occurrence: Occurrence;
  following: boolean;
  onAnswer(change: OccurrenceChange | null): void;
}

export function OccurrenceEditDialog({ occurrence, following, onAnswer }: OccurrenceEditDialogProps) {
  const { t } = useTranslation();
  useBackCloses(true, () => onAnswer(null));
  const allDay = occurrence.allDay;
  const [start, setStart] = useState(fieldOf(occurrence.start, allDay));
  const [end, setEnd] = useState(fieldOf(occurrence.end, allDay, true));
  const [title, setTitle] = useState(occurrence.title);
  const [location, setLocation] = useState(occurrence.location ?? "");
  const startMs = momentOf(start, allDay);
  const endMs = momentOf(end, allDay, true);
  const valid = startMs !== null && (endMs === null || endMs >= startMs);
  const answer = () => {
    if (startMs === null) return;
    const times = { start: startMs, end: endMs };
    onAnswer(following ? times : { ...times, allDay, title: title.trim() || occurrence.title, location });
  };
  const type = allDay ? "date" : "datetime-local";
  return (
    <Dialog open onClose={() => onAnswer(null)} aria-labelledby="occ-edit-title" fullWidth maxWidth="xs">
      <DialogTitle id="occ-edit-title">{t(following ? "sec.events.occEditFollowing" : "sec.events.occEdit")}</DialogTitle>
      <DialogContent>
        <Stack spacing={2} sx={{ pt: 1 }}>
          {!following && (
            <TextField
              label={t("pg.entity.nameLabel")}
              value={title}
              inputProps={{ maxLength: kTitleMax }}
              onChange={(e) => setTitle(e.target.value)}
            />
          )}
          <TextField
            type={type}
            label={t("ed.event.start")}
            value={start}
            InputLabelProps={{ shrink: true }}
            onChange={(e) => setStart(e.target.value)}
          />
          <TextField
            type={type}
            label={t("ed.event.end")}
            value={end}
            InputLabelProps={{ shrink: true }}
            onChange={(e) => setEnd(e.target.value)}
          />
          {!following && (
            <TextField
              label={t("ed.event.location")}
              value={location}
              inputProps={{ maxLength: kLocationMax }}
              onChange={(e) => setLocation(e.target.value)}
            />
          )}
        </Stack>
      </DialogContent>
      <DialogActions>
        <Button onClick={() => onAnswer(null)}>{t("common.cancel")}</Button>
        <Button variant="contained" disabled={!valid} onClick={answer}>
          {t("common.save")}
        </Button>
      </DialogActions>
    </Dialog>
  );
}
