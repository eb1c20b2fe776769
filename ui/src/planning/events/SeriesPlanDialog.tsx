// "Change this and following?" (or "Change all repeats?" for the whole series): what a change of
// the series' rule does that the user may not expect — past meetings that change too and
// exceptions that no longer fall on a meeting and go.
import { Alert, Button, Dialog, DialogActions, DialogContent, DialogTitle, List, ListItem, Typography } from "@mui/material";
import { useTranslation } from "react-i18next";
import { useLocale } from "../../foundation/LocaleProvider";
import { useBackCloses } from "../../shell/useBackCloses";
import { shortDayText } from "./dayText";
import type { SeriesQuestion } from "./eventsApi";

export interface SeriesPlanDialogProps {
  question: SeriesQuestion;
  /** "This and following" rather than the whole series. */
  following: boolean;
  onAnswer(yes: boolean): void;
}

export function SeriesPlanDialog({ question, following, onAnswer }: SeriesPlanDialogProps) {
  const { t } = useTranslation();
  const fmt = useLocale();
  useBackCloses(true, () => onAnswer(false));
  return (
    <Dialog open onClose={() => onAnswer(false)} aria-labelledby="series-plan-title" data-testid="series-plan-dialog">
      <DialogTitle id="series-plan-title">{t(following ? "misc.series.titleFollowing" : "misc.series.title")}</DialogTitle>
      <DialogContent>
        {question.pastFrom && (
          <Alert severity="warning" sx={{ mb: 1 }}>
            {t("misc.series.past", { date: shortDayText(fmt, question.pastFrom) })}
          </Alert>
        )}
        {question.dropped.length > 0 && (
          <>
            <Typography variant="body2">{t("misc.series.dropped")}</Typography>
            <List dense aria-label={t("misc.series.dropped")}>
              {question.dropped.map((ex) => (
                <ListItem key={ex.day}>
                  {`${shortDayText(fmt, ex.day)} — ${t(ex.cancelled ? "misc.series.exCancelled" : "misc.series.exMoved")}`}
                </ListItem>
              ))}
            </List>
          </>
        )}
      </DialogContent>
      <DialogActions>
        <Button onClick={() => onAnswer(false)}>{t("common.cancel")}</Button>
        <Button variant="contained" onClick={() => onAnswer(true)}>
          {t(following ? "misc.series.yesFollowing" : "misc.series.yes")}
        </Button>
      </DialogActions>
    </Dialog>
  );
}
