// What the events section adds to the section page: the view buttons and the calendars menu
// among the tools, and its own body (list or grid) in place of the item list.
import type { SectionExtras } from "../../shell/itemTypes";
import { CalendarsMenu } from "./CalendarsMenu";
import { EventsView } from "./EventsView";
import { ViewSwitch } from "./ViewSwitch";

const kExtras: SectionExtras = {
  tools: (
    <>
      <ViewSwitch />
      <CalendarsMenu />
    </>
  ),
  body: ({ search, onOpen }) => <EventsView search={search} onOpen={onOpen} />,
};

export const useEventSection = (): SectionExtras => kExtras;
