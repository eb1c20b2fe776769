// The event type's icon.
import { SvgIcon } from "@mui/material";
import type { IconProps } from "../../shell/itemTypes";

export function EventIcon({ fontSize }: IconProps) {
  return (
    <SvgIcon fontSize={fontSize}>
      <path d="M19 4h-1V2h-2v2H8V2H6v2H5a2 2 0 0 0-2 2v14a2 2 0 0 0 2 2h14a2 2 0 0 0 2-2V6a2 2 0 0 0-2-2zm0 16H5V10h14v10zM7 12h5v5H7z" />
    </SvgIcon>
  );
}
