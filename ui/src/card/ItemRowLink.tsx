// One item in a card's lists: the type's own row in host mode where the type has one, else the
// title with the type's icon. Every row can be dragged onto another item to link them, and takes
// drops itself.
import { ListItemButton, ListItemIcon, ListItemText } from "@mui/material";
import { useState } from "react";
import { useTranslation } from "react-i18next";
import type { ItemRow } from "../bridge/engineApi";
import { itemTypeView } from "../shell/itemTypes";
import { carriesItem, droppedItem, startItemDrag } from "./dragLink";
import type { DropEnd } from "./linkChoices";

export const dropEndOf = (row: Pick<ItemRow, "id" | "type" | "title" | "my_level">, untitled: string): DropEnd => ({
  id: row.id,
  type: row.type,
  title: row.title || untitled,
  level: row.my_level ?? null,
});

export interface ItemRowLinkProps {
  row: ItemRow;
  onOpen(id: string): void;
  onDropItem(dropped: DropEnd, target: DropEnd): void;
}

export function ItemRowLink({ row, onOpen, onDropItem }: ItemRowLinkProps) {
  const { t } = useTranslation();
  const [over, setOver] = useState(false);
  const view = itemTypeView(row.type);
  const end = dropEndOf(row, t("pg.untitled"));
  const Row = view.listRow;
  return (
    <div
      draggable
      data-item-id={row.id}
      onDragStart={(e) => startItemDrag(e, end)}
      onDragOver={(e) => {
        if (!carriesItem(e)) return;
        e.preventDefault();
        setOver(true);
      }}
      onDragLeave={() => setOver(false)}
      onDrop={(e) => {
        setOver(false);
        const dropped = droppedItem(e);
        if (!dropped || dropped.id === row.id) return;
        e.preventDefault();
        e.stopPropagation();
        onDropItem(dropped, end);
      }}
      style={{ outline: over ? "2px dashed currentColor" : undefined }}
    >
      {Row ? (
        <Row row={{ id: row.id, type: row.type, title: row.title ?? "" }} mode="host" onOpen={onOpen} />
      ) : (
        <ListItemButton dense onClick={() => onOpen(row.id)}>
          {view.icon && (
            <ListItemIcon sx={{ minWidth: 32 }}>
              <view.icon fontSize="small" />
            </ListItemIcon>
          )}
          <ListItemText primary={row.title || t("pg.untitled")} secondary={row.hidden ? t("pg.entity.hidden") : null} />
        </ListItemButton>
      )}
    </div>
  );
}
