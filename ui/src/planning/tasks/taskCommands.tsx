// The task dialogs as commands: a row's menu, the card's Save and the missed dialog's buttons open
// them through the command registry, each waiting for the user's answer.
import type { CompleteChoice, CompleteQuestion } from "../../bridge/engineApi";
import { registerItemCommand } from "../../shell/commands";
import { askInDialog } from "../../shell/dialogLayer";
import { CompleteDialog } from "./CompleteDialog";
import { MissedDialog } from "./MissedDialog";
import { SeriesChangeDialog } from "./SeriesChangeDialog";

declare module "../../shell/commands" {
  interface ItemCommands {
    /** The complete dialog: the user's choice, or null when they did not go on. */
    "task.complete": [{ question: CompleteQuestion }, CompleteChoice | null];
    /** "Change all repeats?": true to go on. */
    "task.series": [Record<string, never>, boolean];
    /** The missed times of a repeating task, until the user closes the dialog. */
    "task.missed": [{ id: string }, void];
  }
}

export function registerTaskCommands(): void {
  registerItemCommand({
    id: "task.complete",
    perform: ({ question }) =>
      askInDialog<CompleteChoice | null>((answer) => <CompleteDialog question={question} onAnswer={answer} />),
  });
  registerItemCommand({
    id: "task.series",
    perform: () => askInDialog<boolean>((answer) => <SeriesChangeDialog onAnswer={answer} />),
  });
  registerItemCommand({
    id: "task.missed",
    perform: ({ id }) => askInDialog<void>((answer) => <MissedDialog taskId={id} onClose={() => answer()} />),
  });
}
