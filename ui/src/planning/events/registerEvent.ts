// The event type: its row, card editor, create form, icon, section and dialog commands.
import { lazy } from "react";
import { registerItemType } from "../../shell/itemTypes";
import { registerEventCommands } from "./eventCommands";
import { EventIcon } from "./eventIcons";
import { EventRow } from "./EventRow";
import { useEventSection } from "./useEventSection";

registerItemType({
  type: "event",
  icon: EventIcon,
  listRow: EventRow,
  editor: lazy(() => import("./EventEditor")),
  createForm: lazy(() => import("./EventCreateForm")),
  useSection: useEventSection,
});
registerEventCommands();
