// Shown while the start gate waits for the session, the status or the preferences.
import { Box, CircularProgress } from "@mui/material";
import { useTranslation } from "react-i18next";

export function SplashScreen() {
  const { t } = useTranslation();
  return (
    <Box sx={{ minHeight: "100vh", display: "flex", alignItems: "center", justifyContent: "center" }}>
      <CircularProgress aria-label={t("pg.splash.label")} />
    </Box>
  );
}
