// The checklist's icon.
import { SvgIcon } from "@mui/material";
import type { IconProps } from "../../shell/itemTypes";

export function ListIcon({ fontSize }: IconProps) {
  return (
    <SvgIcon fontSize={fontSize}>
      <path d="M3 5h2v2H3V5zm4 0h14v2H7V5zM3 11h2v2H3v-2zm4 0h14v2H7v-2zm-4 6h2v2H3v-2zm4 0h14v2H7v-2z" />
    </SvgIcon>
  );
}
