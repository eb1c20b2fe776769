// A task in a list: its status menu, its priority, the title (struck through once closed) and the
// second line (in progress, the due, the repeat mark), indented under its parent task. Lists draw
// thousands of these, so menus exist only while open and the texts come from the list.
import { Box, IconButton, ListItemButton, ListItemText, MenuItem } from "@mui/material";
import { memo, useState } from "react";
import type { ItemRow, TaskStatus } from "../../bridge/engineApi";
import { errorText } from "../../foundation/errorText";
import { useLocale } from "../../foundation/LocaleProvider";
import { keepTrashed } from "../../lists/keptRows";
import { showNotice } from "../../lists/notice";
import { kTaskStatusText } from "../../lists/restoreStatus";
import { useRowText } from "../../lists/rowText";
import { runItemCommand } from "../../shell/commands";
import type { ListRowProps } from "../../shell/itemTypes";
import { PriorityButton } from "./PriorityButton";
import { RepeatIcon, StatusIcon } from "./taskIcons";
import { setTaskStatus } from "./taskActions";
import { StatusMenu } from "./StatusMenu";
import { dueLine, isOpenStatus, kOccurrenceMenuOrder, kTaskMenuOrder, taskStatusOf } from "./taskRules";
import { rowDueText } from "./occurrenceText";

function StatusButton({ row, status, disabled }: { row: ItemRow; status: TaskStatus; disabled: boolean }) {
  const t = useRowText();
  const [anchor, setAnchor] = useState<HTMLElement | null>(null);
  const recurring = row.due?.recurring === true;
  const missed = row.due?.missed ?? 0;
  const choose = (next: TaskStatus) => {
    if (!recurring && next === status) return;
    setTaskStatus(row.id, next, t).then(
      // Kept with the status it went with: that is its status in the trash, which Restore starts from.
      (outcome) => outcome.trashed && keepTrashed([{ ...row, details: { ...row.details, status: next } }]),
      (e: unknown) => showNotice(errorText(e, t)),
    );
  };
  return (
    <>
      <IconButton
        size="small"
        aria-label={t(kTaskStatusText[status])}
        aria-haspopup="menu"
        disabled={disabled}
        onClick={(e) => setAnchor(e.currentTarget)}
      >
        <StatusIcon status={status} fontSize="small" />
      </IconButton>
      {anchor && (
        <StatusMenu
          anchor={anchor}
          order={recurring ? kOccurrenceMenuOrder : kTaskMenuOrder}
          current={null}
          selected={recurring ? null : status}
          heading={recurring ? "misc.taskMenu.statusOcc" : undefined}
          onChoose={choose}
          onClose={() => setAnchor(null)}
        >
          {recurring && missed > 0 && (
            <MenuItem
              onClick={() => {
                setAnchor(null);
                runItemCommand("task.missed", { id: row.id }).catch((e: unknown) => showNotice(errorText(e, t)));
              }}
            >
              {t("misc.missed.menu", { count: missed })}
            </MenuItem>
          )}
        </StatusMenu>
      )}
    </>
  );
}

function SecondLine({ row, status }: { row: ItemRow; status: TaskStatus }) {
  const t = useRowText();
  const fmt = useLocale();
  const line = dueLine(row.due, status, new Date());
  return (
    <Box component="span" sx={{ display: "inline-flex", alignItems: "center", gap: 0.5 }}>
      {status === "in_progress" && <span>{t("misc.taskStatus.in_progress") + (line ? " ·" : "")}</span>}
      {line && (
        <Box
          component="span"
          data-alert={line.alert || undefined}
          sx={line.alert ? { color: "error.main", fontWeight: 700 } : undefined}
        >
          {t(line.key, { date: rowDueText(fmt, line.at, line.timed), n: line.n })}
        </Box>
      )}
      {row.due?.recurring && <RepeatIcon fontSize="inherit" label={t("ed.task.repeats")} />}
    </Box>
  );
}

export const TaskRow = memo(function TaskRow({ row, onOpen, trashed = false }: ListRowProps) {
  const t = useRowText();
  const status = taskStatusOf(row.details?.status);
  const task = row as ItemRow;
  return (
    <Box sx={{ display: "flex", alignItems: "center", pl: 2 * (row.nest?.depth ?? 0) }} data-task-status={status}>
      <StatusButton row={task} status={status} disabled={trashed} />
      <ListItemButton dense onClick={() => onOpen(row.id)} sx={{ minWidth: 0 }}>
        <ListItemText
          primary={row.title.trim() ? row.title : t("misc.noTitle")}
          primaryTypographyProps={{ noWrap: true, sx: isOpenStatus(status) ? undefined : { textDecoration: "line-through" } }}
          secondary={<SecondLine row={task} status={status} />}
        />
      </ListItemButton>
      <PriorityButton id={row.id} value={row.details?.priority} disabled={trashed} />
    </Box>
  );
});
