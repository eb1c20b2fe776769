// Replacing a subscription's link: the new link is checked against the calendar first, and
// "Replace" opens only after a check that worked; it is drawn as dangerous when the new link looks
// like another calendar, whose events would take the place of the old ones.
import { Alert, Button, Dialog, DialogActions, DialogContent, DialogTitle, Stack, TextField, Typography } from "@mui/material";
import { useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import { errorText } from "../../../foundation/errorText";
import { useBackCloses } from "../../../shell/useBackCloses";
import { feedCalls, type FeedPreview } from "./feedCalls";
import { checkFailedLine, previewLines, type PreviewLine } from "./previewLines";

export interface ReplaceLinkDialogProps {
  calendar: string;
  currentUrl: string;
  onClose(): void;
  /** After the link was replaced, before the dialog closes. */
  onReplaced(): void;
}

type Check = { lines: PreviewLine[]; preview: FeedPreview | null };

export function ReplaceLinkDialog({ calendar, currentUrl, onClose, onReplaced }: ReplaceLinkDialogProps) {
  const { t } = useTranslation();
  const [url, setUrl] = useState("");
  const [checking, setChecking] = useState(false);
  const [check, setCheck] = useState<Check | null>(null);
  const [replacing, setReplacing] = useState(false);
  const [error, setError] = useState<string | null>(null);
  // Every edit starts a new turn: a check that answers for an older text is dropped.
  const turn = useRef(0);
  useBackCloses(true, onClose);

  const edit = (next: string) => {
    turn.current++;
    setUrl(next);
    setCheck(null);
    setChecking(false);
    setError(null);
  };

  const runCheck = async () => {
    const mine = ++turn.current;
    setChecking(true);
    setCheck(null);
    setError(null);
    let next: Check;
    try {
      const preview = await feedCalls.preview(calendar, url);
      next = { lines: previewLines(preview, t), preview: preview.ok ? preview : null };
    } catch (e) {
      next = { lines: [checkFailedLine(errorText(e, t), t)], preview: null };
    }
    if (mine !== turn.current) return;
    setCheck(next);
    setChecking(false);
  };

  const replace = async () => {
    setReplacing(true);
    setError(null);
    try {
      await feedCalls.replace(calendar, url);
      onReplaced();
      onClose();
    } catch (e) {
      setError(errorText(e, t));
    } finally {
      setReplacing(false);
    }
  };

  const checked = check?.preview ?? null;
  return (
    <Dialog open onClose={onClose} fullWidth maxWidth="sm" data-testid="feed-replace">
      <DialogTitle>{t("sec.events.feed.replaceTitle")}</DialogTitle>
      <DialogContent>
        <Stack spacing={2}>
          <Typography variant="body2" sx={{ wordBreak: "break-all" }}>
            {t("sec.events.feed.now", { url: currentUrl })}
          </Typography>
          <TextField
            fullWidth
            autoFocus
            label={t("sec.events.feed.newUrl")}
            placeholder="https://… .ics"
            value={url}
            onChange={(e) => edit(e.target.value)}
          />
          {check && (
            <Alert severity={check.lines[0]!.severity} data-testid="feed-check">
              {check.lines.map((line) => (
                <div key={line.text}>{line.text}</div>
              ))}
            </Alert>
          )}
          {error && (
            <Alert severity="error" data-testid="feed-replace-error">
              {error}
            </Alert>
          )}
        </Stack>
      </DialogContent>
      <DialogActions>
        <Button onClick={onClose}>{t("common.cancel")}</Button>
        <Button disabled={!url.trim() || checking || replacing} onClick={() => void runCheck()}>
          {checking ? t("sec.events.feed.checking") : t("sec.events.feed.check")}
        </Button>
        <Button
          variant="contained"
          color={checked && !checked.same ? "error" : "primary"}
          disabled={!checked || replacing}
          onClick={() => void replace()}
        >
          {t("sec.events.feed.replaceDo")}
        </Button>
      </DialogActions>
    </Dialog>
  );
}
