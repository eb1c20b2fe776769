// The task's icons: the type's own, the repeat mark of repeating tasks and one per status.
import { SvgIcon } from "@mui/material";
import type { TaskStatus } from "../../bridge/engineApi";
import type { IconProps } from "../../shell/itemTypes";

export function TaskIcon({ fontSize }: IconProps) {
  return (
    <SvgIcon fontSize={fontSize}>
      <path d="M19 3H5a2 2 0 0 0-2 2v14a2 2 0 0 0 2 2h14a2 2 0 0 0 2-2V5a2 2 0 0 0-2-2zm-9 14-5-5 1.41-1.41L10 14.17l7.59-7.59L19 8l-9 9z" />
    </SvgIcon>
  );
}

export function RepeatIcon({ fontSize, label }: IconProps & { label: string }) {
  return (
    <SvgIcon fontSize={fontSize} titleAccess={label} data-testid="task-repeat">
      <path d="M7 7h10v3l4-4-4-4v3H5v6h2V7zm10 10H7v-3l-4 4 4 4v-3h12v-6h-2v4z" />
    </SvgIcon>
  );
}

const kStatusPaths: Record<TaskStatus, string> = {
  todo: "M19 5v14H5V5h14m0-2H5c-1.1 0-2 .9-2 2v14c0 1.1.9 2 2 2h14c1.1 0 2-.9 2-2V5c0-1.1-.9-2-2-2z",
  in_progress: "M19 3H5a2 2 0 0 0-2 2v14a2 2 0 0 0 2 2h14a2 2 0 0 0 2-2V5a2 2 0 0 0-2-2zm0 16H12V5h7v14z",
  done: "M19 3H5a2 2 0 0 0-2 2v14a2 2 0 0 0 2 2h14a2 2 0 0 0 2-2V5a2 2 0 0 0-2-2zm-9 14-5-5 1.41-1.41L10 14.17l7.59-7.59L19 8l-9 9z",
  cancelled:
    "M19 3H5a2 2 0 0 0-2 2v14a2 2 0 0 0 2 2h14a2 2 0 0 0 2-2V5a2 2 0 0 0-2-2zm-3.59 14L12 13.41 8.41 17 7 15.59 10.59 12 7 8.41 8.41 7 12 10.59 15.59 7 17 8.41 13.41 12 17 15.59 15.59 17z",
};

export function StatusIcon({ status, fontSize }: IconProps & { status: TaskStatus }) {
  return (
    <SvgIcon fontSize={fontSize}>
      <path d={kStatusPaths[status]} />
    </SvgIcon>
  );
}
