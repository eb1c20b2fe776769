// The checklist type: its row, card editor and icon (created with the generic form).
import { lazy } from "react";
import { registerItemType } from "../../shell/itemTypes";
import { ChecklistRow } from "./ChecklistRow";
import { ListIcon } from "./listIcons";

registerItemType({
  type: "list",
  icon: ListIcon,
  listRow: ChecklistRow,
  editor: lazy(() => import("./ListEditor")),
});
