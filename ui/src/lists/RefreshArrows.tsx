// The orange arrows of a section with changes others made (or preferences changed elsewhere):
// pressing them shows the section's fresh rows and applies its held preferences. The first
// arrows on screen explain themselves once, until the user says "Got it" (for this run) or
// "Don't show again" (kept in "hint.refreshArrows.off").
import { Box, Button, IconButton, Paper, Popper, SvgIcon, Tooltip, Typography } from "@mui/material";
import { useEffect, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import { usePref } from "../foundation/prefs";
import { syncStore, useSyncView } from "../sync/syncStore";

// The arrows that show the hint (only one at a time), and whether it was acknowledged this run.
let hintOwner: symbol | null = null;
let hintAcknowledged = false;

function useHint(shown: boolean): { open: boolean; gotIt(): void; never(): void } {
  const [me] = useState(() => Symbol("arrows"));
  const [off, setOff] = usePref<boolean>("hint.refreshArrows.off", false);
  const [, rerender] = useState(0);
  useEffect(() => {
    if (!shown || off || hintAcknowledged || hintOwner) return;
    hintOwner = me;
    rerender((n) => n + 1);
    return () => {
      if (hintOwner === me) hintOwner = null;
    };
  }, [shown, off, me]);
  const close = (never: boolean) => {
    hintAcknowledged = true;
    if (never) void setOff(true);
    rerender((n) => n + 1);
  };
  return { open: shown && !off && !hintAcknowledged && hintOwner === me, gotIt: () => close(false), never: () => close(true) };
}

export function RefreshArrows({ section, onRefreshed }: { section: string; onRefreshed(): void }) {
  const { t } = useTranslation();
  useSyncView();
  const stale = syncStore.sectionStale(section);
  const anchor = useRef<HTMLButtonElement>(null);
  const hint = useHint(stale);
  if (!stale) return null;
  const refresh = async () => {
    await syncStore.refreshSection(section);
    onRefreshed();
  };
  return (
    <>
      <Tooltip title={t("nav.refreshStale")}>
        <IconButton
          ref={anchor}
          size="small"
          aria-label={t("nav.refreshStale")}
          onClick={() => void refresh()}
          sx={{ color: "#f57c00" }}
        >
          <SvgIcon fontSize="small">
            <path d="M17.65 6.35A7.96 7.96 0 0 0 12 4a8 8 0 1 0 7.75 10h-2.08A6 6 0 1 1 12 6c1.66 0 3.14.69 4.22 1.78L13 11h7V4l-2.35 2.35z" />
          </SvgIcon>
        </IconButton>
      </Tooltip>
      {/* Not modal: the arrows stay pressable while the hint is open. */}
      <Popper
        open={hint.open && anchor.current !== null}
        anchorEl={anchor.current}
        placement="bottom-start"
        sx={{ zIndex: 1200 }}
      >
        <Paper elevation={4} role="note" sx={{ p: 2, maxWidth: 320 }}>
          <Typography variant="body2">{t("nav.refreshHint")}</Typography>
          <Box sx={{ display: "flex", gap: 1, mt: 1 }}>
            <Button size="small" onClick={hint.gotIt}>
              {t("nav.refreshHintOk")}
            </Button>
            <Button size="small" onClick={hint.never}>
              {t("nav.refreshHintNever")}
            </Button>
          </Box>
        </Paper>
      </Popper>
    </>
  );
}
