// The progress of the first load of the device copy (a new device, or a copy that was erased):
// a bar under the top bar with what was fetched of the total, gone once the copy is in place.
import { Box, LinearProgress, Typography } from "@mui/material";
import { useTranslation } from "react-i18next";
import { useSyncView } from "./syncStore";

export function FirstLoadBar() {
  const { t } = useTranslation();
  const { firstLoad } = useSyncView();
  if (!firstLoad) return null;
  const counted = firstLoad.phase === "bodies" && firstLoad.total > 0;
  const text = counted
    ? t("misc.sync.firstLoadCount", { done: firstLoad.done, total: firstLoad.total })
    : t("misc.sync.firstLoad");
  return (
    <Box role="status" aria-label={text} sx={{ px: 2, pt: 1 }}>
      <LinearProgress
        variant={counted ? "determinate" : "indeterminate"}
        value={counted ? (100 * firstLoad.done) / firstLoad.total : undefined}
      />
      <Typography variant="caption" color="text.secondary">
        {text}
      </Typography>
    </Box>
  );
}
