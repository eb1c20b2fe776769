// The row a list draws for a type that brings no row of its own: the type's icon, the title and
// the type's name.
import { ListItemButton, ListItemIcon, ListItemText } from "@mui/material";
import { itemTypeView, type ListRowProps } from "../shell/itemTypes";
import { useRowText } from "./rowText";

export function GenericRow({ row, onOpen }: ListRowProps) {
  const t = useRowText();
  const view = itemTypeView(row.type);
  const Icon = view.icon;
  return (
    <ListItemButton dense onClick={() => onOpen(row.id)}>
      {Icon && (
        <ListItemIcon sx={{ minWidth: 36 }}>
          <Icon fontSize="small" />
        </ListItemIcon>
      )}
      <ListItemText
        primary={row.title.trim() ? row.title : t("misc.noTitle")}
        secondary={view.nameKey ? t(view.nameKey) : row.type}
        primaryTypographyProps={{ noWrap: true }}
      />
    </ListItemButton>
  );
}
