// The entries of the day tapped in the month grid, listed under it.
import { Box, List, ListItemButton, ListItemText } from "@mui/material";
import { useTranslation } from "react-i18next";
import { engineCall } from "../../bridge/bridgeClient";
import { useLocale } from "../../foundation/LocaleProvider";
import { shortDayText } from "./dayText";
import { useEngineRead } from "./useEngineRead";
import { whenText } from "./whenText";

export function DayEntries({ day, from, to, onOpen }: { day: string; from: number; to: number; onOpen(id: string): void }) {
  const { t } = useTranslation();
  const fmt = useLocale();
  const read = useEngineRead(`${from}-${to}`, () => engineCall("events.grid", { from, to }));
  return (
    <Box data-testid="events-day-entries" sx={{ mt: 1 }}>
      <Box sx={{ px: 2, fontWeight: 600 }}>{shortDayText(fmt, day)}</Box>
      <List dense>
        {(read.value?.entries ?? []).map((entry) => (
          <ListItemButton key={`${entry.id}:${entry.occKey}`} onClick={() => onOpen(entry.id)}>
            <ListItemText
              primary={entry.title.trim() || t("misc.noTitle")}
              secondary={entry.allDay ? null : whenText(fmt, entry)}
              primaryTypographyProps={{ sx: entry.cancelled ? { textDecoration: "line-through" } : undefined }}
            />
          </ListItemButton>
        ))}
      </List>
    </Box>
  );
}
