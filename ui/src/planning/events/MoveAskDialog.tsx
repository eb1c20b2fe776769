// A repeating event dropped somewhere else: move only this meeting or this and the following ones?
import { Button, Dialog, DialogActions, DialogContent, DialogTitle } from "@mui/material";
import { useTranslation } from "react-i18next";
import { useBackCloses } from "../../shell/useBackCloses";

export type MoveMode = "only" | "following";

export function MoveAskDialog({ onAnswer }: { onAnswer(mode: MoveMode | null): void }) {
  const { t } = useTranslation();
  useBackCloses(true, () => onAnswer(null));
  return (
    <Dialog open onClose={() => onAnswer(null)} aria-labelledby="move-ask-title">
      <DialogTitle id="move-ask-title">{t("sec.events.move.seriesAsk")}</DialogTitle>
      <DialogContent />
      <DialogActions>
        <Button onClick={() => onAnswer(null)}>{t("common.cancel")}</Button>
        <Button onClick={() => onAnswer("following")}>{t("sec.events.move.andFollowing")}</Button>
        <Button variant="contained" onClick={() => onAnswer("only")}>
          {t("sec.events.move.onlyThis")}
        </Button>
      </DialogActions>
    </Dialog>
  );
}
