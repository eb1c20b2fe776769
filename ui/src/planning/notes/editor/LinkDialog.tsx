// The link prompt: an address for the link at the cursor. Empty removes the link; only the
// addresses a note may carry are taken.
import { Button, Dialog, DialogActions, DialogContent, DialogTitle, TextField } from "@mui/material";
import { useState } from "react";
import { useTranslation } from "react-i18next";
import { isAllowedHref } from "../noteLinks";

export interface LinkDialogProps {
  /** The current link's address, or null where there is none. */
  current: string | null;
  /** The trimmed address, or "" to remove the link. */
  onApply(href: string): void;
  onCancel(): void;
}

export function LinkDialog({ current, onApply, onCancel }: LinkDialogProps) {
  const { t } = useTranslation();
  const [href, setHref] = useState(current ?? "https://");
  const [bad, setBad] = useState(false);
  const apply = () => {
    const next = href.trim();
    if (next && !isAllowedHref(next)) setBad(true);
    else onApply(next);
  };
  return (
    <Dialog open onClose={onCancel} fullWidth maxWidth="sm" disableRestoreFocus>
      <DialogTitle>{t("ed.note.linkPrompt")}</DialogTitle>
      <DialogContent>
        <TextField
          fullWidth
          autoFocus
          margin="dense"
          inputProps={{ "aria-label": t("ed.note.linkPrompt") }}
          value={href}
          error={bad}
          helperText={bad ? t("ed.note.linkBad") : " "}
          onChange={(e) => {
            setHref(e.target.value);
            setBad(false);
          }}
          onKeyDown={(e) => {
            if (e.key === "Enter") {
              e.preventDefault();
              apply();
            }
          }}
        />
      </DialogContent>
      <DialogActions>
        <Button onClick={onCancel}>{t("common.cancel")}</Button>
        <Button variant="contained" onClick={apply}>
          {t("common.done")}
        </Button>
      </DialogActions>
    </Dialog>
  );
}
