// The meetings of a repeating event on its card, a year back and ahead, from the next one on a
// page at a time, cancelled ones struck through, each with its menu when the event may be changed.
import { Box, Button, IconButton, List, ListItem, ListItemText, Typography } from "@mui/material";
import { useState } from "react";
import { useTranslation } from "react-i18next";
import { engineCall } from "../../bridge/bridgeClient";
import { errorText } from "../../foundation/errorText";
import { useLocale } from "../../foundation/LocaleProvider";
import type { Occurrence } from "./eventsApi";
import { OccurrenceMenu } from "./OccurrenceMenu";
import { kOccurrencePage, occurrenceWindow } from "./occurrenceWindow";
import { ShiftMark } from "./ShiftMark";
import { useEngineRead } from "./useEngineRead";
import { whenText } from "./whenText";

export function EventOccurrences({
  eventId,
  editable,
  version,
  zone,
  title,
}: {
  eventId: string;
  editable: boolean;
  version: number;
  /** The series' title: a meeting's own title is shown only when it differs. */
  title: string;
  /** The event's zone, named in the clock-change tooltip. */
  zone: string;
}) {
  const { t } = useTranslation();
  const fmt = useLocale();
  const card = useEngineRead(`${eventId}:${version}`, () => engineCall("events.card", { id: eventId }));
  const [menu, setMenu] = useState<{ anchor: HTMLElement; occurrence: Occurrence } | null>(null);
  const [pages, setPages] = useState(1);
  const [withEarlier, setWithEarlier] = useState(false);
  if (card.error) return <Typography color="error">{errorText(card.error, t)}</Typography>;
  if (!card.value) return null;
  const { occurrences, firstRuleDay } = card.value;
  const { shown, earlier, later } = occurrenceWindow(occurrences, Date.now(), pages, withEarlier);
  return (
    <Box data-testid="event-occurrences">
      <Typography variant="subtitle2" component="h3">
        {t("sec.events.occurrences")}
      </Typography>
      {earlier > 0 && (
        <Button size="small" onClick={() => setWithEarlier(true)}>
          {t("sec.events.earlier", { count: earlier })}
        </Button>
      )}
      <List dense>
        {shown.map((occ) => (
          <ListItem
            key={occ.occKey}
            data-occ-day={occ.day}
            data-cancelled={occ.cancelled || undefined}
            secondaryAction={
              editable && (
                <IconButton
                  edge="end"
                  aria-label={t("sec.events.occMenu")}
                  aria-haspopup="menu"
                  onClick={(e) => setMenu({ anchor: e.currentTarget, occurrence: occ })}
                >
                  <span aria-hidden>⋮</span>
                </IconButton>
              )
            }
          >
            <ListItemText
              primary={
                <Box component="span" sx={{ display: "inline-flex", gap: 1, alignItems: "baseline" }}>
                  <Box component="span" sx={occ.cancelled ? { textDecoration: "line-through" } : undefined}>
                    {whenText(fmt, occ, true)}
                  </Box>
                  <ShiftMark shift={occ.shift} zoneTime={occ.zoneTime} zone={zone} t={t} />
                  {occ.cancelled && <span>{t("misc.series.exCancelled")}</span>}
                  {!occ.cancelled && occ.changed && <span>{t("sec.events.occMoved")}</span>}
                </Box>
              }
              secondary={[occ.title !== title ? occ.title : null, occ.location].filter(Boolean).join(" · ") || null}
            />
          </ListItem>
        ))}
      </List>
      {later > 0 && (
        <Button size="small" onClick={() => setPages((n) => n + 1)}>
          {t("lite.more", { count: Math.min(later, kOccurrencePage) })}
        </Button>
      )}
      {menu && (
        <OccurrenceMenu
          anchor={menu.anchor}
          eventId={eventId}
          occurrence={menu.occurrence}
          firstRuleDay={firstRuleDay}
          onClose={() => setMenu(null)}
          onChanged={card.reload}
        />
      )}
    </Box>
  );
}
