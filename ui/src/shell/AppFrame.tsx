// The frame of the signed-in app: the app bar with the commands and the open page.
import { AppBar, Box, Button, Toolbar, Typography } from "@mui/material";
import { useEffect, type ReactNode } from "react";
import { useTranslation } from "react-i18next";
import { useObservable } from "../core/sessionStore";
import { preloadFeatureModules } from "../lazy/featureModules";
import { allowedCommands } from "./commands";
import { currentPage } from "./navigation";
import { SettingsPage } from "./SettingsPage";

export default function AppFrame({ banner }: { banner: ReactNode }) {
  const { t } = useTranslation();
  const page = useObservable(currentPage);
  useEffect(preloadFeatureModules, []);
  return (
    <Box sx={{ minHeight: "100vh" }}>
      <AppBar position="sticky">
        <Toolbar variant="dense">
          <Typography
            variant="subtitle1"
            fontWeight={600}
            sx={{ flexGrow: 1, cursor: "pointer" }}
            onClick={() => currentPage.set("home")}
          >
            korvalen
          </Typography>
          {allowedCommands({ page }).map((command) => (
            <Button key={command.id} color="inherit" onClick={() => void command.perform({ page })}>
              {t(command.label)}
            </Button>
          ))}
        </Toolbar>
      </AppBar>
      {banner}
      <Box component="main" sx={{ p: 2 }}>
        {page === "settings" ? <SettingsPage /> : null}
      </Box>
    </Box>
  );
}
