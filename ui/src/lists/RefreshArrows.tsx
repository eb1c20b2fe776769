// The orange arrows of a section with changes others made (or preferences changed elsewhere):
// pressing them shows the section's fresh rows and applies its held preferences.
import { IconButton, SvgIcon, Tooltip } from "@mui/material";
import { useTranslation } from "react-i18next";
import { syncStore, useSyncView } from "../sync/syncStore";

export function RefreshArrows({ section, onRefreshed }: { section: string; onRefreshed(): void }) {
  const { t } = useTranslation();
  useSyncView();
  if (!syncStore.sectionStale(section)) return null;
  const refresh = async () => {
    await syncStore.refreshSection(section);
    onRefreshed();
  };
  return (
    <Tooltip title={t("nav.refreshStale")}>
      <IconButton size="small" aria-label={t("nav.refreshStale")} onClick={() => void refresh()} sx={{ color: "#f57c00" }}>
        <SvgIcon fontSize="small">
          <path d="M17.65 6.35A7.96 7.96 0 0 0 12 4a8 8 0 1 0 7.75 10h-2.08A6 6 0 1 1 12 6c1.66 0 3.14.69 4.22 1.78L13 11h7V4l-2.35 2.35z" />
        </SvgIcon>
      </IconButton>
    </Tooltip>
  );
}
