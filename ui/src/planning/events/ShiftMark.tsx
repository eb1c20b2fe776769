// The warning-coloured clock-change mark beside a timed occurrence, with its explaining tooltip.
import { Box, Tooltip } from "@mui/material";
import type { TFunction } from "../../foundation/i18n/i18n";
import { shiftText, shiftTip } from "./shiftText";

export interface ShiftMarkProps {
  shift: number;
  zoneTime: string | null;
  zone: string;
  t: TFunction;
}

export function ShiftMark({ shift, zoneTime, zone, t }: ShiftMarkProps) {
  const text = shiftText(shift, t);
  if (!text) return null;
  return (
    <Tooltip title={shiftTip(shift, zoneTime ?? "", zone, t)}>
      <Box component="span" sx={{ color: "warning.main", fontWeight: 600 }} data-testid="event-shift">
        {text}
      </Box>
    </Tooltip>
  );
}
