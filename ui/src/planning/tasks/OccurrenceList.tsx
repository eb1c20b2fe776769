// The card's "Occurrences" of a repeating task, collapsed at first: the due of each (struck
// through once closed) with its marks, and a menu with the other statuses and, for a changed
// one, "Reset to schedule".
import { Box, Button, Chip, Collapse, IconButton, List, ListItem, ListItemText, MenuItem, Typography } from "@mui/material";
import { useCallback, useEffect, useState } from "react";
import { useTranslation } from "react-i18next";
import { engineCall } from "../../bridge/bridgeClient";
import type { EngineOps, OccurrenceRow, TaskStatus } from "../../bridge/engineApi";
import { errorText } from "../../foundation/errorText";
import { tk } from "../../foundation/i18n/textKey";
import { useLocale } from "../../foundation/LocaleProvider";
import { kTaskStatusText } from "../../lists/restoreStatus";
import { dueText } from "./occurrenceText";
import { StatusMenu } from "./StatusMenu";
import { isOpenStatus, kOccurrenceMenuOrder } from "./taskRules";

type Occurrences = EngineOps["tasks.occurrences"][1];

/** The marks of an occurrence: its status unless to do, then moved and missed. */
export function occurrenceChips(row: OccurrenceRow): string[] {
  const chips = row.status === "todo" ? [] : [kTaskStatusText[row.status]];
  if (row.moved) chips.push(tk("sec.events.occMoved"));
  if (row.missed) chips.push(tk("misc.missed.one"));
  return chips;
}

export interface OccurrenceListProps {
  taskId: string;
  /** Changes as the task changes, so the list reads again. */
  version: number;
  /** After an occurrence changed (the task has a new version). */
  onChanged(): void;
}

export function OccurrenceList({ taskId, version, onChanged }: OccurrenceListProps) {
  const { t } = useTranslation();
  const fmt = useLocale();
  const [open, setOpen] = useState(false);
  const [answer, setAnswer] = useState<Occurrences | null>(null);
  const [menu, setMenu] = useState<{ anchor: HTMLElement; row: OccurrenceRow } | null>(null);
  const [error, setError] = useState<string | null>(null);

  const load = useCallback(
    () => engineCall("tasks.occurrences", { id: taskId }).then(setAnswer, (e: unknown) => setError(errorText(e, t))),
    [taskId, t],
  );
  useEffect(() => {
    if (open) void load();
  }, [open, load, version]);

  const act = async (call: () => Promise<unknown>) => {
    setError(null);
    try {
      await call();
      onChanged();
    } catch (e) {
      setError(errorText(e, t));
    }
    await load();
  };
  const setStatus = (row: OccurrenceRow, status: TaskStatus) =>
    void act(() => engineCall("tasks.setOccurrences", { id: taskId, dates: [row.date], status }));
  const reset = (row: OccurrenceRow) => void act(() => engineCall("tasks.reset", { id: taskId, date: row.date }));

  return (
    <Box component="section">
      <Button onClick={() => setOpen(!open)} aria-expanded={open}>
        {t("misc.missed.section")}
      </Button>
      <Collapse in={open} unmountOnExit>
        {error && (
          <Typography color="error" role="alert">
            {error}
          </Typography>
        )}
        <List dense aria-label={t("misc.missed.section")}>
          {answer?.rows.map((row) => (
            <ListItem
              key={row.date}
              secondaryAction={
                <IconButton
                  edge="end"
                  size="small"
                  aria-label={t("ui.lists.rowMenu")}
                  onClick={(e) => setMenu({ anchor: e.currentTarget, row })}
                >
                  ⋮
                </IconButton>
              }
            >
              <ListItemText
                primary={dueText(fmt, row.due, answer.timed)}
                primaryTypographyProps={{ sx: isOpenStatus(row.status) ? undefined : { textDecoration: "line-through" } }}
              />
              {occurrenceChips(row).map((key) => (
                <Chip key={key} size="small" label={t(key)} sx={{ ml: 0.5 }} />
              ))}
            </ListItem>
          ))}
        </List>
      </Collapse>
      {menu && (
        <StatusMenu
          anchor={menu.anchor}
          order={kOccurrenceMenuOrder}
          current={menu.row.status}
          onChoose={(status) => setStatus(menu.row, status)}
          onClose={() => setMenu(null)}
        >
          {menu.row.changed && (
            <MenuItem
              onClick={() => {
                setMenu(null);
                reset(menu.row);
              }}
            >
              {t("misc.missed.restore")}
            </MenuItem>
          )}
        </StatusMenu>
      )}
    </Box>
  );
}
