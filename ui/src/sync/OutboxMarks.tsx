// Marks of queued changes for a relation (in a list of neighbours) and for a comment (in a
// thread): a cloud while the change is still being sent; once it failed, an error mark that opens
// what failed, why, and the buttons Try again (when the reason allows) and Discard.
import { Box, Button, IconButton, Popover, SvgIcon, Tooltip, Typography } from "@mui/material";
import { useState } from "react";
import { useTranslation } from "react-i18next";
import { engineCall } from "../bridge/bridgeClient";
import type { OutboxGroup } from "../bridge/engineApi";
import { errorText } from "../foundation/errorText";
import { showNotice } from "../lists/notice";
import { useBackCloses } from "../shell/useBackCloses";
import { useSyncView } from "./syncStore";

const relationIds = (a: string, b: string, kind: string) => [`rel:${a}|${b}|${kind}`, `rel:${b}|${a}|${kind}`];

/** The failed group of a relation, looked up in either direction. */
export function failedRelation(failed: OutboxGroup[], a: string, b: string, kind: string): OutboxGroup | null {
  const ids = new Set(relationIds(a, b, kind));
  return failed.find((g) => ids.has(g.id)) ?? null;
}

function SendingMark({ tip }: { tip: string }) {
  return (
    <Tooltip title={tip}>
      <SvgIcon fontSize="small" color="action" titleAccess={tip} sx={{ mx: 1 }}>
        <path d="M19.35 10.04A7.49 7.49 0 0 0 12 4C9.11 4 6.6 5.64 5.35 8.04A5.994 5.994 0 0 0 0 14c0 3.31 2.69 6 6 6h13c2.76 0 5-2.24 5-5 0-2.64-2.05-4.78-4.65-4.96z" />
      </SvgIcon>
    </Tooltip>
  );
}

const lastFn = (group: OutboxGroup) => group.ops.at(-1)?.fn ?? "";

function FailedMark({ group, tip, title, hint }: { group: OutboxGroup; tip: string; title: string; hint: string }) {
  const { t } = useTranslation();
  const [anchor, setAnchor] = useState<HTMLElement | null>(null);
  const close = () => setAnchor(null);
  useBackCloses(anchor !== null, close);
  const act = (op: "outbox.retry" | "outbox.discard") => {
    close();
    engineCall(op, { id: group.id }).catch((e: unknown) => showNotice(errorText(e, t)));
  };
  return (
    <>
      <Tooltip title={tip}>
        <IconButton size="small" aria-label={tip} onClick={(e) => setAnchor(e.currentTarget)}>
          <SvgIcon fontSize="small" color="error">
            <path d="M12 2a10 10 0 1 0 0 20 10 10 0 0 0 0-20zm1 15h-2v-2h2v2zm0-4h-2V7h2v6z" />
          </SvgIcon>
        </IconButton>
      </Tooltip>
      <Popover open={anchor !== null} anchorEl={anchor} onClose={close}>
        <Box sx={{ p: 2, maxWidth: 360 }}>
          <Typography variant="subtitle2">{title}</Typography>
          {group.reason && (
            <Typography variant="body2">{t(`misc.sync.reason.${group.reason}`, { message: group.detail ?? "" })}</Typography>
          )}
          <Typography variant="body2" color="text.secondary" sx={{ mt: 1 }}>
            {hint}
          </Typography>
          <Box sx={{ display: "flex", gap: 1, mt: 1 }}>
            {group.retryable && <Button onClick={() => act("outbox.retry")}>{t("misc.sync.retry")}</Button>}
            <Button onClick={() => act("outbox.discard")}>{t("misc.sync.discard")}</Button>
          </Box>
        </Box>
      </Popover>
    </>
  );
}

/** The mark of a link between two items (`names` are their titles), when its change failed. */
export function RelationMark({ a, b, kind, names }: { a: string; b: string; kind: string; names: { a: string; b: string } }) {
  const { t } = useTranslation();
  const { outbox } = useSyncView();
  const group = failedRelation(outbox.failed, a, b, kind);
  if (!group) {
    const sending = relationIds(a, b, kind).some((id) => outbox.sendingIds?.includes(id));
    return sending ? <SendingMark tip={t("misc.sync.relSending")} /> : null;
  }
  const unlink = lastFn(group) === "unlink";
  return (
    <FailedMark
      group={group}
      tip={t("misc.sync.relFailedTip")}
      title={t(unlink ? "misc.sync.relUnlinkFailed" : "misc.sync.relFailed", names)}
      hint={t(unlink ? "misc.sync.relUnlinkDiscardHint" : "misc.sync.relDiscardHint")}
    />
  );
}

/** The mark of a comment whose posting or deletion failed. */
export function CommentMark({ messageId }: { messageId: string }) {
  const { t } = useTranslation();
  const { outbox } = useSyncView();
  const group = outbox.failed.find((g) => g.id === `msg:${messageId}`);
  if (!group) {
    const sending = outbox.sendingIds?.includes(`msg:${messageId}`);
    return sending ? <SendingMark tip={t("misc.sync.msgSending")} /> : null;
  }
  const deletion = lastFn(group) === "delete_message";
  const title = t(deletion ? "misc.sync.msgDeleteFailed" : "misc.sync.msgFailed");
  return (
    <FailedMark
      group={group}
      tip={title}
      title={title}
      hint={t(deletion ? "misc.sync.msgDeleteDiscardHint" : "misc.sync.msgDiscardHint")}
    />
  );
}
