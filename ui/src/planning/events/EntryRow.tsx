// One line of the events list: the time, the title, the place, the repeat and clock-change marks,
// and for deadlines and birthdays what makes them one (" +k" missed, "(due …)", "turns N").
import { Box, IconButton, ListItem, ListItemButton, ListItemText } from "@mui/material";
import { memo } from "react";
import type { TFunction } from "../../foundation/i18n/i18n";
import type { Formatters } from "../../foundation/dateFormat";
import { useLocale } from "../../foundation/LocaleProvider";
import { useRowText } from "../../lists/rowText";
import { RepeatIcon } from "../tasks/taskIcons";
import type { EventEntry } from "./eventsApi";
import { ShiftMark } from "./ShiftMark";
import { whenText } from "./whenText";

/** The title as the row writes it: a task missed several times counts the others (" +2"). */
export function entryTitle(entry: EventEntry, t: TFunction): string {
  const title = entry.title.trim() ? entry.title : t("misc.noTitle");
  const missed = entry.kind === "task" ? (entry.missed ?? 0) : 0;
  return missed > 1 ? `${title} +${missed - 1}` : title;
}

/** What follows the title: the place, the missed or past due of a task, the age a birthday reaches. */
export function entryNotes(entry: EventEntry, t: TFunction, fmt: Formatters): string[] {
  const notes: string[] = [];
  if (entry.location) notes.push(entry.location);
  if (entry.kind === "task" && entry.overdue && entry.due !== undefined) {
    if ((entry.missed ?? 0) > 0) notes.push(t("sec.events.dueWasMissed"));
    else notes.push(t("sec.events.dueWas", { date: entry.timed ? fmt.fmtDateTime(entry.due) : fmt.fmtDate(entry.due) }));
  }
  if (entry.kind === "bday" && typeof entry.age === "number") notes.push(t("sec.events.bdayAge", { count: entry.age }));
  return notes;
}

export interface EntryRowProps {
  entry: EventEntry;
  onOpen(id: string): void;
  /** Opens the meeting's menu; only for meetings of a series the viewer may change. */
  onMenu?(anchor: HTMLElement, entry: EventEntry): void;
}

export const EntryRow = memo(function EntryRow({ entry, onOpen, onMenu }: EntryRowProps) {
  const t = useRowText();
  const fmt = useLocale();
  const menu = onMenu && entry.kind === "event" && entry.recurring && entry.editable;
  const time = entry.allDay ? "" : whenText(fmt, entry);
  return (
    <ListItem
      disablePadding
      data-testid="event-row"
      data-kind={entry.kind}
      data-cancelled={entry.cancelled || undefined}
      secondaryAction={
        menu && (
          <IconButton
            edge="end"
            aria-label={t("sec.events.occMenu")}
            aria-haspopup="menu"
            onClick={(e) => onMenu(e.currentTarget, entry)}
          >
            <span aria-hidden>⋮</span>
          </IconButton>
        )
      }
    >
      <ListItemButton dense onClick={() => onOpen(entry.id)}>
        <ListItemText
          primary={
            <Box component="span" sx={{ display: "inline-flex", gap: 1, alignItems: "baseline", minWidth: 0 }}>
              {time && (
                <Box component="span" sx={{ color: "text.secondary", flexShrink: 0 }}>
                  {time}
                </Box>
              )}
              <Box
                component="span"
                sx={{ overflow: "hidden", textOverflow: "ellipsis", ...(entry.cancelled && { textDecoration: "line-through" }) }}
              >
                {entryTitle(entry, t)}
              </Box>
              {entry.recurring && <RepeatIcon fontSize="inherit" label={t("ed.task.repeats")} />}
              {!entry.allDay && <ShiftMark shift={entry.shift} zoneTime={entry.zoneTime} zone={entry.zone} t={t} />}
            </Box>
          }
          secondary={entryNotes(entry, t, fmt).join(" · ") || null}
        />
      </ListItemButton>
    </ListItem>
  );
});
