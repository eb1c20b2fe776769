// The panel of a subscribed calendar in its card: the link, how the calendar stands, how often it
// is fetched, "Update now" and "Replace link". Nothing is drawn for a calendar that is not a
// subscription.
import { Alert, Box, Button, MenuItem, Paper, Stack, TextField, Typography } from "@mui/material";
import { useEffect, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import type { CardPanelProps } from "../../../card/cardPanels";
import { errorText } from "../../../foundation/errorText";
import { useLocale } from "../../../foundation/LocaleProvider";
import { showNotice } from "../../../lists/notice";
import { syncStore } from "../../../sync/syncStore";
import { feedCalls, kRefreshHours, type RefreshHours } from "./feedCalls";
import { feedPending, feedStateLine } from "./feedTexts";
import { ReplaceLinkDialog } from "./ReplaceLinkDialog";
import { useFeedStatus } from "./useFeedStatus";

/** How long after "Update now" the status and the events are read again. */
export const kRefreshReadMs = 6_000;

export function FeedPanel({ itemId, onChanged }: CardPanelProps) {
  const { t } = useTranslation();
  const { fmtDateTime } = useLocale();
  const { status, reload } = useFeedStatus(itemId);
  const [replacing, setReplacing] = useState(false);
  const laterRead = useRef<ReturnType<typeof setTimeout>>();
  useEffect(() => () => clearTimeout(laterRead.current), []);

  // Events come with the fetcher's answers: the calendar's list reads them as a section's refresh
  // arrows would.
  const readEvents = async () => {
    await syncStore.refreshSection("event").catch((e: unknown) => console.warn("[feeds] события не обновлены", e));
    onChanged();
  };
  const readAll = () => void Promise.all([reload(), readEvents()]);

  // The first answer of a new subscription brings its events.
  const wasPending = useRef(false);
  useEffect(() => {
    if (!status) return;
    if (wasPending.current && !feedPending(status)) void readEvents();
    wasPending.current = feedPending(status);
  }, [status]); // eslint-disable-line react-hooks/exhaustive-deps

  if (!status) return null;
  const line = feedStateLine(status, t, (at) => fmtDateTime(at));
  const failed = (e: unknown) => showNotice(errorText(e, t));

  const setEvery = async (hours: RefreshHours) => {
    try {
      await feedCalls.setRefresh(itemId, hours);
      await reload();
    } catch (e) {
      failed(e);
    }
  };
  const refreshNow = async () => {
    try {
      await feedCalls.refresh(itemId);
      showNotice(t("sec.events.feed.refreshing"));
      clearTimeout(laterRead.current);
      laterRead.current = setTimeout(readAll, kRefreshReadMs);
    } catch (e) {
      failed(e);
    }
  };

  return (
    <Paper variant="outlined" sx={{ p: 2 }} data-testid="feed-panel">
      <Stack spacing={1.5}>
        <Typography variant="subtitle1">{t("sec.events.feed.title")}</Typography>
        <Typography variant="body2" sx={{ wordBreak: "break-all" }} data-testid="feed-url">
          {status.url}
        </Typography>
        <Alert severity={line.warning ? "warning" : "info"} data-testid="feed-state">
          {line.text}
        </Alert>
        <Stack direction="row" spacing={1} alignItems="center" flexWrap="wrap" useFlexGap>
          <TextField
            select
            size="small"
            label={t("sec.events.feed.interval")}
            value={status.refresh_hours}
            onChange={(e) => void setEvery(Number(e.target.value) as RefreshHours)}
          >
            {kRefreshHours.map((hours) => (
              <MenuItem key={hours} value={hours}>
                {t(`sec.events.feed.every${hours}`)}
              </MenuItem>
            ))}
          </TextField>
          <Button onClick={() => void refreshNow()}>{t("sec.events.feed.refreshNow")}</Button>
          <Button onClick={() => setReplacing(true)}>{t("sec.events.feed.replace")}</Button>
        </Stack>
        <Box>
          <Typography variant="caption" color="text.secondary">
            {t("sec.events.feed.howToLeave")}
          </Typography>
        </Box>
      </Stack>
      {replacing && (
        <ReplaceLinkDialog calendar={itemId} currentUrl={status.url} onClose={() => setReplacing(false)} onReplaced={readAll} />
      )}
    </Paper>
  );
}
