// The card's access panel: the owners, the user's own level, and for an owner the grantees with the
// state of their offers and what the user can do about them (each asked first). A row opens the
// user's page.
import {
  Button,
  Dialog,
  DialogActions,
  DialogContent,
  DialogContentText,
  List,
  ListItem,
  ListItemButton,
  ListItemText,
} from "@mui/material";
import { useState } from "react";
import { useTranslation } from "react-i18next";
import { engineCall } from "../bridge/bridgeClient";
import type { ItemCard } from "../bridge/engineApi";
import { errorText, failureOf } from "../foundation/errorText";
import { showNotice } from "../lists/notice";
import { useBackCloses } from "../shell/useBackCloses";
import { accessActionCall, accessPanelRows, accessQuestion, type AccessAction, type AccessPanelRow } from "./accessPanel";
import { renderLine } from "./textLine";

const kActionLabels: Readonly<Record<AccessAction, string>> = {
  agree: "sec.access.agree",
  deleteOffer: "sec.access.deleteOffer",
  cancelInvite: "sec.access.cancelInvite",
  revoke: "sec.access.revoke",
};

interface Asked {
  action: AccessAction;
  row: AccessPanelRow;
}

function Question({ asked, itemId, onClose, onDone }: { asked: Asked; itemId: string; onClose(): void; onDone(): void }) {
  const { t } = useTranslation();
  const [busy, setBusy] = useState(false);
  useBackCloses(true, onClose);
  const { ask, hint } = accessQuestion(asked.action, asked.row);
  const confirm = async () => {
    setBusy(true);
    try {
      const { fn, args } = accessActionCall(asked.action, asked.row, itemId);
      const answer = await engineCall("items.call", { fn, args });
      const refused = Array.isArray(answer) ? answer.find((r: { ok?: boolean; err?: string }) => r.ok === false) : undefined;
      if (refused) throw await failureOf(refused.err ?? "FAILED");
      onDone();
    } catch (e) {
      showNotice(errorText(e, t));
    } finally {
      setBusy(false);
      onClose();
    }
  };
  return (
    <Dialog open onClose={onClose}>
      <DialogContent>
        <DialogContentText>{renderLine(ask, t)}</DialogContentText>
        {hint && <DialogContentText sx={{ mt: 1 }}>{renderLine(hint, t)}</DialogContentText>}
      </DialogContent>
      <DialogActions>
        <Button onClick={onClose}>{t("pg.user.no")}</Button>
        <Button variant="contained" disabled={busy} onClick={() => void confirm()}>
          {t("pg.user.yes")}
        </Button>
      </DialogActions>
    </Dialog>
  );
}

export interface AccessListProps {
  card: ItemCard;
  me: { id: string | null; name: string | null };
  onOpen(path: string): void;
  /** After an action: the card and its grantees are read again. */
  onChanged(): void;
}

export function AccessList({ card, me, onOpen, onChanged }: AccessListProps) {
  const { t } = useTranslation();
  const [asked, setAsked] = useState<Asked | null>(null);
  return (
    <>
      <List dense data-testid="access-list">
        {accessPanelRows(card, me).map((row, i) => {
          const action = row.action;
          return (
            <ListItem
              key={i}
              disablePadding
              secondaryAction={
                action && (
                  <Button size="small" onClick={() => setAsked({ action, row })}>
                    {t(kActionLabels[action])}
                  </Button>
                )
              }
            >
              <ListItemButton onClick={() => onOpen(`/user/${row.userId}`)}>
                <ListItemText
                  primary={`${row.name ?? "—"}${row.isMe ? ` (${t("sec.people.youMark")})` : ""} · ${t(`misc.level.${row.level}`)}`}
                  secondary={row.note ? renderLine(row.note, t) : null}
                />
              </ListItemButton>
            </ListItem>
          );
        })}
      </List>
      {asked && <Question asked={asked} itemId={card.item.id} onClose={() => setAsked(null)} onDone={onChanged} />}
    </>
  );
}
