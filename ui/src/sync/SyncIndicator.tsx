// The sync state in the top bar (an error mark while changes failed to reach the server, a
// pulsing cloud while they are being sent) and the bottom message that comes up whenever the set
// of failed changes changes, with Try again / Discard for one failed change and Open for several.
import { Alert, Box, Button, IconButton, Snackbar, SvgIcon, Tooltip } from "@mui/material";
import { keyframes } from "@emotion/react";
import { useEffect, useState } from "react";
import { useTranslation } from "react-i18next";
import { engineCall } from "../bridge/bridgeClient";
import type { OutboxGroup } from "../bridge/engineApi";
import { errorText } from "../foundation/errorText";
import { showNotice } from "../lists/notice";
import { appNavigator } from "../shell/navigation";
import { failedSetKey, failedText, groupItemId, messageButtons } from "./failedGroups";
import { useSyncView } from "./syncStore";

const pulse = keyframes`0%, 100% { opacity: 1; } 50% { opacity: 0.35; }`;

function openFirst(failed: OutboxGroup[]): void {
  const id = failed.map(groupItemId).find((item) => item !== null);
  if (id) void appNavigator().navigate(`/item/${encodeURIComponent(id)}`);
}

export function SyncIndicator() {
  const { t } = useTranslation();
  const { outbox } = useSyncView();
  if (outbox.failed.length > 0) {
    const text = failedText(outbox.failed, t);
    return (
      <Tooltip title={text}>
        <IconButton color="inherit" aria-label={text} onClick={() => openFirst(outbox.failed)}>
          <SvgIcon color="error">
            <path d="M12 2a10 10 0 1 0 0 20 10 10 0 0 0 0-20zm1 15h-2v-2h2v2zm0-4h-2V7h2v6z" />
          </SvgIcon>
        </IconButton>
      </Tooltip>
    );
  }
  if (outbox.sending > 0) {
    return (
      <Tooltip title={t("misc.sync.sending")}>
        <Box
          role="status"
          aria-label={t("misc.sync.sending")}
          sx={{ display: "flex", px: 1, animation: `${pulse} 1.2s ease-in-out infinite` }}
        >
          <SvgIcon>
            <path d="M19.35 10.04A7.49 7.49 0 0 0 12 4C9.11 4 6.6 5.64 5.35 8.04A5.994 5.994 0 0 0 0 14c0 3.31 2.69 6 6 6h13c2.76 0 5-2.24 5-5 0-2.64-2.05-4.78-4.65-4.96z" />
          </SvgIcon>
        </Box>
      </Tooltip>
    );
  }
  return null;
}

export function FailedMessage() {
  const { t } = useTranslation();
  const { outbox } = useSyncView();
  const key = failedSetKey(outbox.failed);
  const [closedFor, setClosedFor] = useState<string | null>(null);
  // A new set of failed groups brings the message back.
  useEffect(() => setClosedFor((closed) => (closed === key ? closed : null)), [key]);
  const open = outbox.failed.length > 0 && closedFor !== key;
  const buttons = messageButtons(outbox.failed);
  const single = outbox.failed[0];

  const act = (op: "outbox.retry" | "outbox.discard") =>
    engineCall(op, { id: single.id }).catch((e: unknown) => showNotice(errorText(e, t)));

  return (
    <Snackbar open={open} anchorOrigin={{ vertical: "bottom", horizontal: "center" }}>
      <Alert
        severity="error"
        onClose={() => setClosedFor(key)}
        action={
          <>
            {buttons.retry && (
              <Button color="inherit" size="small" onClick={() => void act("outbox.retry")}>
                {t("misc.sync.retry")}
              </Button>
            )}
            {buttons.discard && (
              <Button color="inherit" size="small" onClick={() => void act("outbox.discard")}>
                {t("misc.sync.discard")}
              </Button>
            )}
            {buttons.open && (
              <Button color="inherit" size="small" onClick={() => openFirst(outbox.failed)}>
                {t("misc.sync.open")}
              </Button>
            )}
          </>
        }
      >
        {outbox.failed.length > 0 ? failedText(outbox.failed, t) : ""}
      </Alert>
    </Snackbar>
  );
}
