// The frame of every start-gate screen: the mark, a title and the screen's content on one card.
import { Box, Paper, Stack, Typography, useTheme } from "@mui/material";
import type { ReactNode } from "react";
import { appMarkDataUrl } from "../foundation/theme";

interface Props {
  title?: string;
  children: ReactNode;
  footer?: ReactNode;
}

export function AuthLayout({ title, children, footer }: Props) {
  // The monogram is drawn light on the dark theme, where the dark stroke would vanish.
  const dark = useTheme().palette.mode === "dark";
  return (
    <Box sx={{ minHeight: "100vh", display: "flex", alignItems: "center", justifyContent: "center", p: 2 }}>
      <Paper variant="outlined" sx={{ width: "100%", maxWidth: 420, p: 3 }}>
        <Stack spacing={2}>
          <Box component="img" src={appMarkDataUrl(dark)} alt="" sx={{ width: 48, height: 48, alignSelf: "center" }} />
          {title && (
            <Typography variant="h6" component="h1" textAlign="center">
              {title}
            </Typography>
          )}
          {children}
          {footer}
        </Stack>
      </Paper>
    </Box>
  );
}
