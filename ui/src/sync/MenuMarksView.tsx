// The marks of a menu entry: failed changes, changed, important and commented items, offers
// waiting, and the entry's count.
import { Box } from "@mui/material";
import type { MenuMarks } from "./menuMarks";

const dot = (colour: string) => ({ minWidth: 8, height: 8, borderRadius: "50%", bgcolor: colour });

export function MenuMarksView({ marks }: { marks: MenuMarks }) {
  return (
    <Box sx={{ display: "flex", alignItems: "center", gap: 0.5, fontSize: 12, color: "text.secondary" }}>
      {marks.unsaved && <Box component="span" data-mark="unsaved" sx={dot("error.main")} />}
      {marks.important > 0 && (
        <Box component="span" data-mark="important" sx={{ color: "error.main", fontWeight: 600 }}>
          {marks.important}
        </Box>
      )}
      {marks.changed > 0 && (
        <Box component="span" data-mark="changed" sx={{ color: "primary.main", fontWeight: 600 }}>
          {marks.changed}
        </Box>
      )}
      {marks.commented > 0 && <Box component="span" data-mark="commented" sx={dot("info.main")} />}
      {marks.pending > 0 && (
        <Box component="span" data-mark="pending" sx={{ color: "warning.main", fontWeight: 600 }}>
          {marks.pending}
        </Box>
      )}
      {marks.count !== null && (
        <Box component="span" data-mark="count">
          {marks.count}
        </Box>
      )}
    </Box>
  );
}
