// An event in an item list (a card's neighbours, the picker, the trash): its title and when it
// starts, with the repeat mark. The events section draws its own rows, one per meeting.
import { ListItemButton, ListItemText } from "@mui/material";
import { memo } from "react";
import { useLocale } from "../../foundation/LocaleProvider";
import { useRowText } from "../../lists/rowText";
import type { ListRowProps } from "../../shell/itemTypes";
import { RepeatIcon } from "../tasks/taskIcons";

/** The row's start as the stored details give it: an instant, or the first day of an all-day event. */
function startOf(details: Record<string, unknown> | undefined): { at: string; allDay: boolean } | null {
  const allDay = details?.is_all_day === true;
  const at = allDay ? details?.start_date : details?.starts_at;
  return typeof at === "string" && at ? { at: allDay ? `${at}T00:00:00` : at, allDay } : null;
}

export const EventRow = memo(function EventRow({ row, onOpen }: ListRowProps) {
  const t = useRowText();
  const fmt = useLocale();
  const start = startOf(row.details);
  const repeats = typeof row.details?.rrule === "string" && row.details.rrule !== "";
  return (
    <ListItemButton dense onClick={() => onOpen(row.id)}>
      <ListItemText
        primary={row.title.trim() ? row.title : t("misc.noTitle")}
        primaryTypographyProps={{ noWrap: true }}
        secondary={
          <>
            {start && (start.allDay ? fmt.fmtDate(start.at) : fmt.fmtDateTime(start.at))}
            {repeats && <RepeatIcon fontSize="inherit" label={t("ed.task.repeats")} />}
          </>
        }
      />
    </ListItemButton>
  );
});
