// The missed times of a repeating task: one red row each, statuses and "Move" from a row's menu,
// or one status for all the selected rows at once. It closes itself once nothing is missed.
import {
  Button,
  Checkbox,
  Dialog,
  DialogActions,
  DialogContent,
  DialogTitle,
  FormControlLabel,
  List,
  ListItem,
  ListItemButton,
  ListItemText,
  MenuItem,
  Typography,
} from "@mui/material";
import { lazy, Suspense, useCallback, useEffect, useState } from "react";
import { useTranslation } from "react-i18next";
import { engineCall } from "../../bridge/bridgeClient";
import type { EngineOps, TaskOccurrence, TaskStatus } from "../../bridge/engineApi";
import { errorText } from "../../foundation/errorText";
import { useLocale } from "../../foundation/LocaleProvider";
import { useBackCloses } from "../../shell/useBackCloses";
import { dueText } from "./occurrenceText";
import { StatusMenu } from "./StatusMenu";
import { kOccurrenceMenuOrder } from "./taskRules";

const MovePicker = lazy(() => import("./MovePicker"));

type Missed = EngineOps["tasks.missed"][1];

interface OpenMenu {
  anchor: HTMLElement;
  dates: string[];
  /** The row the menu is for; null for the selected rows. */
  row: TaskOccurrence | null;
}

export function MissedDialog({ taskId, onClose }: { taskId: string; onClose(): void }) {
  const { t } = useTranslation();
  const fmt = useLocale();
  const [missed, setMissed] = useState<Missed | null>(null);
  const [selected, setSelected] = useState<ReadonlySet<string>>(new Set());
  const [menu, setMenu] = useState<OpenMenu | null>(null);
  const [moving, setMoving] = useState<TaskOccurrence | null>(null);
  const [error, setError] = useState<string | null>(null);
  useBackCloses(true, onClose);

  const load = useCallback(async () => {
    try {
      const answer = await engineCall("tasks.missed", { id: taskId });
      if (!answer.rows.length) return onClose();
      setMissed(answer);
      setSelected((before) => new Set(answer.rows.map((row) => row.date).filter((date) => before.has(date))));
    } catch (e) {
      setError(errorText(e, t));
    }
  }, [taskId, onClose, t]);
  useEffect(() => void load(), [load]);

  const act = async (call: () => Promise<unknown>) => {
    setError(null);
    try {
      await call();
    } catch (e) {
      setError(errorText(e, t));
    }
    await load();
  };
  const setStatus = (dates: string[], status: TaskStatus) =>
    void act(() => engineCall("tasks.setOccurrences", { id: taskId, dates, status }));
  const move = (row: TaskOccurrence, to: string | null) => {
    setMoving(null);
    if (to !== null) void act(() => engineCall("tasks.move", { id: taskId, date: row.date, to }));
  };
  const toggle = (date: string) => {
    const next = new Set(selected);
    if (!next.delete(date)) next.add(date);
    setSelected(next);
  };

  const rows = missed?.rows ?? [];
  const openRowMenu = (row: TaskOccurrence) => (e: React.MouseEvent<HTMLElement>) => {
    e.preventDefault();
    setMenu({ anchor: e.currentTarget, dates: [row.date], row });
  };
  return (
    <Dialog open onClose={onClose} fullWidth maxWidth="sm" aria-labelledby="missed-title">
      <DialogTitle id="missed-title">{t("misc.missed.title", { count: rows.length })}</DialogTitle>
      <DialogContent>
        {error && (
          <Typography color="error" role="alert">
            {error}
          </Typography>
        )}
        {rows.length > 0 && (
          <FormControlLabel
            label={t("misc.missed.all")}
            control={
              <Checkbox
                checked={selected.size === rows.length}
                indeterminate={selected.size > 0 && selected.size < rows.length}
                onChange={(e) => setSelected(new Set(e.target.checked ? rows.map((row) => row.date) : []))}
              />
            }
          />
        )}
        <List dense>
          {rows.map((row) => (
            <ListItem key={row.date} disablePadding>
              <Checkbox
                checked={selected.has(row.date)}
                onChange={() => toggle(row.date)}
                inputProps={{ "aria-label": dueText(fmt, row.due, missed!.timed) }}
              />
              <ListItemButton onClick={openRowMenu(row)} onContextMenu={openRowMenu(row)}>
                <ListItemText
                  primaryTypographyProps={{ color: "error" }}
                  secondaryTypographyProps={{ color: "error" }}
                  primary={missed!.title.trim() || t("misc.noTitle")}
                  secondary={
                    dueText(fmt, row.due, missed!.timed) +
                    (row.status === "in_progress" ? ` · ${t("misc.taskStatus.in_progress")}` : "")
                  }
                />
              </ListItemButton>
            </ListItem>
          ))}
        </List>
      </DialogContent>
      <DialogActions>
        <Button
          disabled={selected.size === 0}
          onClick={(e) => setMenu({ anchor: e.currentTarget, dates: [...selected], row: null })}
        >
          {t("misc.missed.act", { count: selected.size })}
        </Button>
        <Button onClick={onClose}>{t("common.close")}</Button>
      </DialogActions>
      {menu && (
        <StatusMenu
          anchor={menu.anchor}
          order={kOccurrenceMenuOrder}
          current={menu.row?.status ?? null}
          onChoose={(status) => setStatus(menu.dates, status)}
          onClose={() => setMenu(null)}
        >
          {menu.row && (
            <MenuItem
              onClick={() => {
                setMoving(menu.row);
                setMenu(null);
              }}
            >
              {t("misc.missed.move")}
            </MenuItem>
          )}
        </StatusMenu>
      )}
      {moving && missed && (
        <Suspense fallback={null}>
          <MovePicker timed={missed.timed} due={moving.due} onAnswer={(to) => move(moving, to)} />
        </Suspense>
      )}
    </Dialog>
  );
}
