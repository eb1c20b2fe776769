// The task type: its row, card editor, create form, icon, section additions and dialog commands.
import { lazy } from "react";
import { registerItemType } from "../../shell/itemTypes";
import { registerTaskCommands } from "./taskCommands";
import { TaskIcon } from "./taskIcons";
import { TaskRow } from "./TaskRow";
import { useTaskSection } from "./useTaskSection";

registerItemType({
  type: "task",
  icon: TaskIcon,
  listRow: TaskRow,
  editor: lazy(() => import("./TaskEditor")),
  createForm: lazy(() => import("./TaskCreateForm")),
  useSection: useTaskSection,
});
registerTaskCommands();
