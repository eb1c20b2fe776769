// Which calendars the events section shows: one check per calendar and one for events in none;
// the engine keeps the ones switched off in `event.calendarsOff`.
import { Button, Checkbox, ListItemIcon, ListItemText, Menu, MenuItem } from "@mui/material";
import { useState } from "react";
import { useTranslation } from "react-i18next";
import { engineCall } from "../../bridge/bridgeClient";
import { errorText } from "../../foundation/errorText";
import { showNotice } from "../../lists/notice";
import { useEngineRead } from "./useEngineRead";

/** The entry for events that belong to no calendar. */
export const kNoCalendar = "none";

export function CalendarsMenu() {
  const { t } = useTranslation();
  const [anchor, setAnchor] = useState<HTMLElement | null>(null);
  const read = useEngineRead(anchor ? "open" : "closed", () =>
    anchor ? engineCall("events.calendars", {}) : Promise.resolve(null),
  );
  const answer = read.value;
  const toggle = (id: string, off: boolean) =>
    engineCall("events.setCalendarOff", { id, off }).then(read.reload, (e: unknown) => showNotice(errorText(e, t)));
  const entries = answer ? [...answer.calendars, { id: kNoCalendar, title: t("sec.events.noCalendar"), feed: false }] : [];
  return (
    <>
      <Button size="small" aria-haspopup="menu" onClick={(e) => setAnchor(e.currentTarget)}>
        {t("sec.events.calendars")}
      </Button>
      <Menu open={anchor !== null} anchorEl={anchor} onClose={() => setAnchor(null)}>
        {entries.map(({ id, title }) => {
          const on = !answer!.off.includes(id);
          return (
            <MenuItem key={id} onClick={() => void toggle(id, on)}>
              <ListItemIcon>
                <Checkbox edge="start" size="small" checked={on} tabIndex={-1} disableRipple />
              </ListItemIcon>
              <ListItemText primary={title.trim() || t("misc.noTitle")} />
            </MenuItem>
          );
        })}
      </Menu>
    </>
  );
}
