// Saving new dates or a new rule of a repeating task changes every repeat: asked first.
import { Button, Dialog, DialogActions, DialogContent, DialogTitle } from "@mui/material";
import { useTranslation } from "react-i18next";
import { useBackCloses } from "../../shell/useBackCloses";

export function SeriesChangeDialog({ onAnswer }: { onAnswer(yes: boolean): void }) {
  const { t } = useTranslation();
  useBackCloses(true, () => onAnswer(false));
  return (
    <Dialog open onClose={() => onAnswer(false)} aria-labelledby="series-title">
      <DialogTitle id="series-title">{t("misc.series.title")}</DialogTitle>
      <DialogContent>{t("misc.series.bodyTask")}</DialogContent>
      <DialogActions>
        <Button onClick={() => onAnswer(false)}>{t("common.cancel")}</Button>
        <Button variant="contained" onClick={() => onAnswer(true)}>
          {t("misc.series.yes")}
        </Button>
      </DialogActions>
    </Dialog>
  );
}
