// The body of the events section: the list, or the calendar grid (loaded on first use) in the
// view the screen allows.
import { CircularProgress } from "@mui/material";
import { lazy, Suspense } from "react";
import { usePrefsState } from "../../foundation/prefs";
import { kFeatureModules } from "../../lazy/featureModules";
import { useSessionFlag } from "../../lists/sessionFlags";
import { EventList } from "./EventList";
import { shownView, viewOf } from "./eventView";
import { useWindowSize } from "./useWindowSize";

const EventsCalendar = lazy(kFeatureModules.eventsCalendar);

export function EventsView({ search, onOpen }: { search: string; onOpen(id: string): void }) {
  const { data } = usePrefsState();
  const { width } = useWindowSize();
  const [showAll] = useSessionFlag("showAll.event");
  const view = shownView(viewOf(data["event.display"]), {
    width,
    navFolded: data["leftMenu.open"] === false,
    searching: search.trim() !== "",
  });
  if (view === "list") return <EventList search={search} all={showAll} onOpen={onOpen} />;
  return (
    <Suspense fallback={<CircularProgress />}>
      <EventsCalendar view={view} onOpen={onOpen} />
    </Suspense>
  );
}
