// Completing or cancelling a task: its open repeating subtasks may get the same status (one box
// each, all ticked at first), and where the screen can trash the task it may go to the trash.
import { Button, Checkbox, Dialog, DialogActions, DialogContent, DialogTitle, FormControlLabel, Typography } from "@mui/material";
import { useState } from "react";
import { useTranslation } from "react-i18next";
import type { CompleteChoice, CompleteQuestion } from "../../bridge/engineApi";
import { tk } from "../../foundation/i18n/textKey";
import { useBackCloses } from "../../shell/useBackCloses";

/** The confirm button's text: the trash when that box is ticked, else completing or cancelling. */
export function completeConfirmKey(question: CompleteQuestion, trash: boolean): string {
  if (question.canTrash && trash) return tk("misc.taskMenu.doneTrash");
  return question.status === "done" ? tk("misc.taskMenu.doneYes") : tk("misc.taskMenu.cancelYes");
}

export interface CompleteDialogProps {
  question: CompleteQuestion;
  /** The user's choice, or null when they closed the dialog. */
  onAnswer(choice: CompleteChoice | null): void;
}

export function CompleteDialog({ question, onAnswer }: CompleteDialogProps) {
  const { t } = useTranslation();
  const [subtasks, setSubtasks] = useState<ReadonlySet<string>>(() => new Set(question.subtasks.map((s) => s.id)));
  const [trash, setTrash] = useState(true);
  const close = () => onAnswer(null);
  useBackCloses(true, close);
  const toggle = (id: string) => {
    const next = new Set(subtasks);
    if (!next.delete(id)) next.add(id);
    setSubtasks(next);
  };
  const confirm = () =>
    onAnswer({
      trash: question.canTrash && trash,
      subtasks: question.subtasks.filter((s) => subtasks.has(s.id)).map((s) => s.id),
    });
  return (
    <Dialog open onClose={close} aria-labelledby="complete-title">
      <DialogTitle id="complete-title">
        {t(question.status === "done" ? "misc.taskMenu.doneTitle" : "misc.taskMenu.cancelTitle")}
      </DialogTitle>
      <DialogContent>
        {question.subtasks.length > 0 && (
          <>
            <Typography variant="body2">{t("misc.taskMenu.stopKids")}</Typography>
            {question.subtasks.map((s) => (
              <FormControlLabel
                key={s.id}
                sx={{ display: "flex" }}
                control={<Checkbox checked={subtasks.has(s.id)} onChange={() => toggle(s.id)} />}
                label={s.title.trim() || t("misc.noTitle")}
              />
            ))}
          </>
        )}
        {question.canTrash && (
          <>
            <FormControlLabel
              sx={{ display: "flex" }}
              control={<Checkbox checked={trash} onChange={(e) => setTrash(e.target.checked)} />}
              label={t("misc.taskMenu.doneTrash")}
            />
            <Typography variant="body2" color="text.secondary">
              {t("misc.taskMenu.doneTrashHint", { days: question.trashDays })}
            </Typography>
          </>
        )}
      </DialogContent>
      <DialogActions>
        <Button onClick={close}>{t("common.cancel")}</Button>
        <Button variant="contained" onClick={confirm}>
          {t(completeConfirmKey(question, trash))}
        </Button>
      </DialogActions>
    </Dialog>
  );
}
