// A checklist in a list: the icon, the title and how many of its rows are done, from the row's
// summary.
import { ListItemButton, ListItemIcon, ListItemText } from "@mui/material";
import { memo } from "react";
import { useRowText } from "../../lists/rowText";
import type { ListRowProps } from "../../shell/itemTypes";
import { ListIcon } from "./listIcons";
import { summaryCounts } from "./listRows";

export const ChecklistRow = memo(function ChecklistRow({ row, onOpen }: ListRowProps) {
  const t = useRowText();
  const counts = summaryCounts(row.details);
  return (
    <ListItemButton dense onClick={() => onOpen(row.id)}>
      <ListItemIcon sx={{ minWidth: 36 }}>
        <ListIcon fontSize="small" />
      </ListItemIcon>
      <ListItemText
        primary={row.title.trim() ? row.title : t("misc.noTitle")}
        secondary={counts ? `${counts.done}/${counts.total}` : t("misc.typeName.list")}
        primaryTypographyProps={{ noWrap: true }}
      />
    </ListItemButton>
  );
});
