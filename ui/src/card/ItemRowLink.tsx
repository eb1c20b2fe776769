// One item in a card's lists: its type's row in host mode, which can be dragged onto another item
// to link them and takes drops itself.
import { Typography } from "@mui/material";
import { useState } from "react";
import { useTranslation } from "react-i18next";
import type { ItemRow } from "../bridge/engineApi";
import { TypeRow } from "../lists/ItemList";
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
  /** A neighbour in the trash: marked, and it neither links nor takes links. */
  trashed?: boolean;
  onOpen(id: string): void;
  onDropItem(dropped: DropEnd, target: DropEnd): void;
}

export function ItemRowLink({ row, trashed = false, onOpen, onDropItem }: ItemRowLinkProps) {
  const { t } = useTranslation();
  const [over, setOver] = useState(false);
  const end = dropEndOf(row, t("pg.untitled"));
  if (trashed) {
    return (
      <div data-item-id={row.id} style={{ opacity: 0.6 }}>
        <TypeRow row={row} mode="host" onOpen={onOpen} />
        <Typography variant="caption" sx={{ pl: 2 }}>
          {t("ui.hide.inTrash")}
        </Typography>
      </div>
    );
  }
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
      <TypeRow row={row} mode="host" onOpen={onOpen} />
    </div>
  );
}
