// The events calendar grid, loaded as a module of its own on first use: month, week, work week,
// three days and day over the engine's entries for the visible range, in the viewer's zone.
// Entries the viewer may change can be dragged (15-minute steps, never resized); a long press
// opens a meeting's menu; in the month a tapped day lists its entries under the grid.
import "@fullcalendar/react/skeleton.css";
import "@fullcalendar/react/themes/classic/theme.css";
import "@fullcalendar/react/themes/classic/palette.css";
import FullCalendar, { type CalendarRef, type DatesSetInfo, type EventDropInfo } from "@fullcalendar/react";
import dayGridPlugin from "@fullcalendar/react/daygrid";
import interactionPlugin from "@fullcalendar/react/interaction";
import esLocale from "@fullcalendar/react/locales/es";
import ruLocale from "@fullcalendar/react/locales/ru";
import classicThemePlugin from "@fullcalendar/react/themes/classic";
import timeGridPlugin from "@fullcalendar/react/timegrid";
import { Box } from "@mui/material";
import { useCallback, useEffect, useMemo, useRef, useState, type PointerEvent } from "react";
import { useTranslation } from "react-i18next";
import { engineCall } from "../bridge/bridgeClient";
import { errorText } from "../foundation/errorText";
import { useLocale } from "../foundation/LocaleProvider";
import { usePref } from "../foundation/prefs";
import { showNotice } from "../lists/notice";
import { dropEntry } from "../planning/events/eventActions";
import { EntryMenu, type EntryMenuTarget } from "../planning/events/EntryMenu";
import {
  entryIndexOf,
  firstScrollTime,
  gridEventOf,
  gridHeight,
  kGridOrder,
  kGridViewName,
  type GridView,
} from "../planning/events/gridEntries";
import type { GridEntry } from "../planning/events/eventsApi";
import { DayEntries } from "../planning/events/DayEntries";
import { useEngineRead } from "../planning/events/useEngineRead";
import { useWindowSize } from "../planning/events/useWindowSize";

const kLongPressMs = 500;

// The grid's own words in the app's languages (English is its default).
const kGridLocales = [ruLocale, esLocale];

/** The hour it is now in `zone` ("auto": the device's). */
function hourIn(zone: string): number {
  const text = new Intl.DateTimeFormat("en-US", {
    hour: "numeric",
    hourCycle: "h23",
    timeZone: zone === "auto" ? undefined : zone,
  }).format(new Date());
  return Number(text) || 0;
}

export interface EventsCalendarProps {
  view: GridView;
  onOpen(id: string): void;
}

export default function EventsCalendar({ view, onOpen }: EventsCalendarProps) {
  const { t } = useTranslation();
  const { settings } = useLocale();
  const [weekStart] = usePref<number>("cal.weekStart", 1);
  const calendar = useRef<CalendarRef>(null);
  const { height: windowHeight } = useWindowSize();
  const [range, setRange] = useState<{ from: number; to: number } | null>(null);
  const [shownView, setShownView] = useState<GridView>(view);
  const [selectedDay, setSelectedDay] = useState<{ from: number; to: number; day: string } | null>(null);
  const [menu, setMenu] = useState<EntryMenuTarget | null>(null);
  const pressedLong = useRef(false);
  const grid = useEngineRead(range ? `${range.from}-${range.to}` : "", () =>
    range ? engineCall("events.grid", range) : Promise.resolve({ entries: [] as GridEntry[] }),
  );
  const entries = grid.value?.entries;
  const events = useMemo(() => (entries ?? []).map((entry, index) => gridEventOf(entry, index)), [entries]);

  // The view buttons change the grid in place, keeping the dates in view.
  useEffect(() => {
    setShownView(view);
    setSelectedDay(null);
    calendar.current?.getApi().changeView(kGridViewName[view]);
  }, [view]);

  const datesSet = useCallback((info: DatesSetInfo) => {
    setRange((current) =>
      current?.from === info.start.getTime() && current.to === info.end.getTime()
        ? current
        : { from: info.start.getTime(), to: info.end.getTime() },
    );
  }, []);

  const drop = useCallback(
    (info: EventDropInfo) => {
      const entry = info.event.extendedProps.entry as GridEntry;
      const start = info.event.start?.getTime();
      if (start === undefined) return info.revert();
      dropEntry({
        id: entry.id,
        occKey: entry.occKey,
        kind: entry.task ? "task" : "event",
        start,
        end: info.event.end?.getTime() ?? null,
        allDay: info.event.allDay,
      }).then(
        (moved) => {
          if (!moved) info.revert();
        },
        (e: unknown) => {
          info.revert();
          showNotice(t("misc.dnd.failed", { msg: errorText(e, t) }));
        },
      );
    },
    [t],
  );

  // A press held for half a second on a meeting of a series opens its menu, and the click that
  // ends it opens nothing; a drag that starts first wins.
  const pressTimer = useRef(0);
  const cancelPress = useCallback(() => window.clearTimeout(pressTimer.current), []);
  const pressStart = (e: PointerEvent<HTMLElement>) => {
    pressedLong.current = false;
    cancelPress();
    const element = (e.target as Element).closest(".kv-entry");
    const entry = element && entries?.[entryIndexOf(element)];
    if (!entry || !entry.recurring || !entry.editable || entry.task || entry.bday) return;
    pressTimer.current = window.setTimeout(() => {
      pressedLong.current = true;
      setMenu({ anchor: element as HTMLElement, eventId: entry.id, occKey: entry.occKey });
    }, kLongPressMs);
  };

  const zone = settings.zone === "auto" ? "local" : settings.zone;
  return (
    <Box
      data-testid="events-grid"
      data-view={shownView}
      sx={kGridStyle}
      onPointerDown={pressStart}
      onPointerUp={cancelPress}
      onPointerCancel={cancelPress}
    >
      <FullCalendar
        ref={calendar}
        plugins={[dayGridPlugin, timeGridPlugin, interactionPlugin, classicThemePlugin]}
        initialView={kGridViewName[view]}
        views={{
          timeGridThreeDays: { type: "timeGrid", duration: { days: 3 } },
          // A busy day shows its first entries and "+n more": a month of a thousand stays quick.
          dayGridMonth: { dayCellClass: "kv-month-day", dayMaxEvents: 4, moreLinkClass: "kv-more" },
        }}
        weekends={shownView !== "work5"}
        headerToolbar={{ start: "prev,next today", center: "title", end: "" }}
        locales={kGridLocales}
        locale={settings.lang}
        timeZone={zone}
        firstDay={weekStart}
        height={gridHeight(shownView, windowHeight)}
        scrollTime={firstScrollTime(hourIn(settings.zone))}
        nowIndicator
        navLinks
        navLinkDayClick={(date: Date) => {
          setShownView("day");
          calendar.current?.getApi().changeView("timeGridDay", date);
        }}
        editable
        eventDurationEditable={false}
        snapDuration="00:15"
        slotEventOverlap={false}
        eventShortHeight={40}
        eventOrder={kGridOrder}
        events={events}
        datesSet={datesSet}
        eventDragStart={cancelPress}
        eventDrop={drop}
        eventClick={(info) => {
          info.jsEvent.preventDefault();
          if (pressedLong.current) {
            pressedLong.current = false;
            return;
          }
          onOpen((info.event.extendedProps.entry as GridEntry).id);
        }}
        dateClick={(info) => {
          if (shownView !== "month") return;
          const from = info.date.getTime();
          setSelectedDay({ from, to: from + 86_400_000 - 1, day: info.dateStr.slice(0, 10) });
        }}
      />
      {selectedDay && shownView === "month" && (
        <DayEntries day={selectedDay.day} from={selectedDay.from} to={selectedDay.to} onOpen={onOpen} />
      )}
      {menu && <EntryMenu target={menu} onClose={() => setMenu(null)} />}
    </Box>
  );
}

// Cancelled entries are struck through, past ones faded, deadlines and birthdays marked apart.
const kGridStyle = {
  "& .kv-cancelled": { textDecoration: "line-through", opacity: 0.6 },
  "& .kv-past": { opacity: 0.7 },
  "& .kv-deadline": { fontStyle: "italic" },
  "& .kv-overdue": { color: "error.main" },
  // The month grows with its content: a day keeps room for a few entries and a tap.
  "& .kv-month-day": { minHeight: 72 },
} as const;
