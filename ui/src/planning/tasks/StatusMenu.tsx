// A menu of task statuses: the ones in `order` other than `current` (null offers them all), each
// sending the chosen one, and any further entries after them.
import { ListSubheader, Menu, MenuItem } from "@mui/material";
import type { ReactNode } from "react";
import type { TaskStatus } from "../../bridge/engineApi";
import { kTaskStatusText } from "../../lists/restoreStatus";
import { useRowText } from "../../lists/rowText";
import { useBackCloses } from "../../shell/useBackCloses";

export interface StatusMenuProps {
  anchor: HTMLElement;
  order: readonly TaskStatus[];
  /** Left out of the choices; null keeps every status. */
  current: TaskStatus | null;
  /** Marked as the status now (a task's own menu). */
  selected?: TaskStatus | null;
  /** Text key of the group's heading. */
  heading?: string;
  onChoose(status: TaskStatus): void;
  onClose(): void;
  children?: ReactNode;
}

export function StatusMenu({ anchor, order, current, selected, heading, onChoose, onClose, children }: StatusMenuProps) {
  const t = useRowText();
  useBackCloses(true, onClose);
  const choose = (status: TaskStatus) => {
    onClose();
    onChoose(status);
  };
  return (
    <Menu anchorEl={anchor} open onClose={onClose}>
      {heading && <ListSubheader>{t(heading)}</ListSubheader>}
      {order
        .filter((status) => status !== current)
        .map((status) => (
          <MenuItem key={status} selected={status === selected} onClick={() => choose(status)}>
            {t(kTaskStatusText[status])}
          </MenuItem>
        ))}
      {children}
    </Menu>
  );
}
