// The event dialogs as commands: the grid's drop, the card's Save and the occurrence menu open
// them through the command registry, each waiting for the user's answer.
import { registerItemCommand } from "../../shell/commands";
import { askInDialog } from "../../shell/dialogLayer";
import type { Occurrence, OccurrenceChange, SeriesQuestion } from "./eventsApi";
import { MoveAskDialog, type MoveMode } from "./MoveAskDialog";
import { OccurrenceEditDialog } from "./OccurrenceEditDialog";
import { SeriesPlanDialog } from "./SeriesPlanDialog";

declare module "../../shell/commands" {
  interface ItemCommands {
    /** What a change of the series does to past meetings and exceptions: true to go on. */
    "event.series": [{ question: SeriesQuestion; following: boolean }, boolean];
    /** A repeating event was dropped: move only this meeting or the following ones too; null to give up. */
    "event.moveAsk": [Record<string, never>, MoveMode | null];
    /** New times (and for one meeting its title and location); null to give up. */
    "event.editOccurrence": [{ occurrence: Occurrence; following: boolean }, OccurrenceChange | null];
  }
}

export function registerEventCommands(): void {
  registerItemCommand({
    id: "event.series",
    perform: ({ question, following }) =>
      askInDialog<boolean>((answer) => <SeriesPlanDialog question={question} following={following} onAnswer={answer} />),
  });
  registerItemCommand({
    id: "event.moveAsk",
    perform: () => askInDialog<MoveMode | null>((answer) => <MoveAskDialog onAnswer={answer} />),
  });
  registerItemCommand({
    id: "event.editOccurrence",
    perform: ({ occurrence, following }) =>
      askInDialog<OccurrenceChange | null>((answer) => (
        <OccurrenceEditDialog occurrence={occurrence} following={following} onAnswer={answer} />
      )),
  });
}
