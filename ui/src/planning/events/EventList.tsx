// The list view of events: the meetings, deadlines and birthdays the engine lists, under a header
// per day ("Today" in red, "Tomorrow" in orange), up to the horizon until "Load all", a page at a
// time.
import { Alert, Box, Button, List, Typography } from "@mui/material";
import { useCallback, useState } from "react";
import { useTranslation } from "react-i18next";
import { engineCall } from "../../bridge/bridgeClient";
import { errorText } from "../../foundation/errorText";
import { useLocale } from "../../foundation/LocaleProvider";
import { RowTextProvider } from "../../lists/rowText";
import { dayHeaderLabel, dayLabelText } from "../eventDayLabel";
import { shortDayText } from "./dayText";
import { EntryMenu, type EntryMenuTarget } from "./EntryMenu";
import { EntryRow } from "./EntryRow";
import { pageSize, shapeList } from "./eventListing";
import type { EventEntry } from "./eventsApi";
import { useEngineRead } from "./useEngineRead";

export interface EventListProps {
  search: string;
  /** Everything, ended meetings too (the section's show-all). */
  all: boolean;
  /** Inside a card: the events around that item. */
  host?: string;
  /** The home screen and cards page 12 rows at a time. */
  compact?: boolean;
  onOpen(id: string): void;
}

function DayHeader({ day }: { day: string }) {
  const { t } = useTranslation();
  const fmt = useLocale();
  const label = dayHeaderLabel(day, Date.now(), fmt.settings.zone);
  return (
    <Box data-testid="events-day-header" data-day={day} sx={{ display: "flex", gap: 1, alignItems: "baseline", px: 2, pt: 1.5 }}>
      {label && (
        <Typography
          component="span"
          variant="subtitle2"
          data-color={label.color}
          sx={{ color: `${label.color}.main`, fontWeight: 700 }}
        >
          {dayLabelText(label, t)}
        </Typography>
      )}
      <Typography component="span" variant="body2" color="text.secondary">
        {shortDayText(fmt, day)}
      </Typography>
    </Box>
  );
}

export function EventList({ search, all, host, compact = false, onOpen }: EventListProps) {
  const { t } = useTranslation();
  const searchText = search.trim();
  const args = { ...(all && { all }), ...(host && { host }), ...(searchText && { search: searchText }) };
  const read = useEngineRead(JSON.stringify(args), () => engineCall("events.list", args));
  const [loadAll, setLoadAll] = useState(false);
  const [pages, setPages] = useState(1);
  const [menu, setMenu] = useState<EntryMenuTarget | null>(null);
  const openMenu = useCallback(
    (anchor: HTMLElement, entry: EventEntry) => setMenu({ anchor, eventId: entry.id, occKey: entry.occKey }),
    [],
  );
  const closeMenu = useCallback(() => setMenu(null), []);
  if (read.error) return <Alert severity="error">{errorText(read.error, t)}</Alert>;
  if (!read.value) return null;
  const size = pageSize(compact);
  const shape = shapeList(read.value.entries, {
    horizon: read.value.horizon,
    loadAll,
    searching: searchText !== "",
    rows: pages * size,
  });
  const emptyKey = searchText ? "sec.common.notFound" : all ? "sec.common.empty" : "sec.events.noUpcoming";
  return (
    <Box data-testid="events-list">
      <RowTextProvider>
        {shape.days.map(({ day, entries }) => (
          <Box key={day} component="section">
            <DayHeader day={day} />
            <List dense disablePadding>
              {entries.map((entry) => (
                <EntryRow key={`${entry.kind}:${entry.occKey}`} entry={entry} onOpen={onOpen} onMenu={openMenu} />
              ))}
            </List>
          </Box>
        ))}
      </RowTextProvider>
      {shape.days.length === 0 && <Box sx={{ color: "text.secondary", p: 2 }}>{t(emptyKey)}</Box>}
      {shape.waiting > 0 && (
        <Button onClick={() => setPages((n) => n + 1)}>{t("lite.more", { count: Math.min(size, shape.waiting) })}</Button>
      )}
      {shape.waiting === 0 && shape.beyond > 0 && (
        <Button onClick={() => setLoadAll(true)}>{t("sec.events.loadAll", { count: shape.beyond })}</Button>
      )}
      {menu && <EntryMenu target={menu} onClose={closeMenu} />}
    </Box>
  );
}
