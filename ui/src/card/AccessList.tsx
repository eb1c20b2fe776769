// The card's access panel: the owners, the user's own level, and for an owner the grantees with the
// state of their offers. A row opens the user's page.
import { List, ListItemButton, ListItemText } from "@mui/material";
import { useTranslation } from "react-i18next";
import type { ItemCard } from "../bridge/engineApi";
import { accessPanelRows } from "./accessPanel";
import { renderLine } from "./textLine";

export function AccessList({
  card,
  me,
  onOpen,
}: {
  card: ItemCard;
  me: { id: string | null; name: string | null };
  onOpen(path: string): void;
}) {
  const { t } = useTranslation();
  return (
    <List dense data-testid="access-list">
      {accessPanelRows(card, me).map((row, i) => (
        <ListItemButton key={i} onClick={() => onOpen(`/user/${row.userId}`)}>
          <ListItemText
            primary={`${row.name ?? "—"}${row.isMe ? ` (${t("sec.people.youMark")})` : ""} · ${t(`misc.level.${row.level}`)}`}
            secondary={row.note ? renderLine(row.note, t) : null}
          />
        </ListItemButton>
      ))}
    </List>
  );
}
