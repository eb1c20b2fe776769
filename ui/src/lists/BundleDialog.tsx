// The bundle dialog: hide, trash, unhide or restore an item together with what is connected to it.
// It asks the Backend which rows belong to the bundle, lets the user untick rows, and applies the
// choice with one call.
import {
  Box,
  Button,
  Checkbox,
  CircularProgress,
  Dialog,
  DialogActions,
  DialogContent,
  DialogTitle,
  FormControlLabel,
  MenuItem,
  TextField,
  Typography,
} from "@mui/material";
import { useEffect, useMemo, useState } from "react";
import { useTranslation } from "react-i18next";
import { engineCall } from "../bridge/bridgeClient";
import { saveFailureMessage } from "../card/saveChain";
import { errorText } from "../foundation/errorText";
import { usePref } from "../foundation/prefs";
import { showNotice } from "./notice";
import {
  kTaskStatuses,
  kTaskStatusText,
  presetStatus,
  readWhenTrashed,
  statusToWrite,
  writeTaskStatus,
  type TaskStatus,
  type TrashedTaskStatus,
} from "./restoreStatus";
import { useBackCloses } from "../shell/useBackCloses";
import { itemTypeView } from "../shell/itemTypes";
import {
  chosenIds,
  groupRows,
  hasHiddenOthers,
  initialTicks,
  kBundleBody,
  kBundleCall,
  kBundleConfirm,
  kBundleTitle,
  kTrashDays,
  listedRows,
  offersOnlyItem,
  rowNote,
  tickable,
  type BundleMode,
  type BundleRow,
} from "./bundle";

export interface BundleDialogProps {
  mode: BundleMode;
  itemId: string;
  onClose(): void;
  /** Called with the ids the call was sent for. */
  onApplied(ids: string[]): void;
  /** Restoring a task: its status, to offer the status it gets back. */
  taskStatus?: TrashedTaskStatus;
}

export function BundleDialog({ mode, itemId, onClose, onApplied, taskStatus }: BundleDialogProps) {
  const { t } = useTranslation();
  const [rows, setRows] = useState<BundleRow[] | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [ticked, setTicked] = useState<Set<string>>(new Set());
  const [onlyItem, setOnlyItem] = usePref<boolean>("hide.onlyItem", false);
  const [withHidden, setWithHidden] = useState(false);
  const [busy, setBusy] = useState(false);
  // The user's choice; until there is one, the preset (which the engine's memory may still change).
  const [chosenStatus, setStatus] = useState<TaskStatus | null>(null);
  const [whenTrashed, setWhenTrashed] = useState<string | null>(null);
  const status = chosenStatus ?? presetStatus({ current: null, ...taskStatus, ...(whenTrashed ? { whenTrashed } : {}) });
  useBackCloses(true, onClose);

  const asksStatus = mode === "restore" && taskStatus !== undefined && taskStatus.whenTrashed === undefined;
  useEffect(() => {
    if (!asksStatus) return;
    let live = true;
    void readWhenTrashed(itemId).then((answer) => live && setWhenTrashed(answer));
    return () => {
      live = false;
    };
  }, [asksStatus, itemId]);

  useEffect(() => {
    let live = true;
    engineCall("items.call", { fn: "bundle_preview", args: { p_item: itemId, p_mode: mode } }).then(
      (answer) => {
        if (!live) return;
        const list = Array.isArray(answer) ? (answer as BundleRow[]) : [];
        setRows(list);
        setTicked(initialTicks(list));
      },
      (e: unknown) => live && setError(errorText(e, t)),
    );
    return () => {
      live = false;
    };
  }, [itemId, mode, t]);

  const listed = useMemo(
    () => (rows ? listedRows(rows, mode, itemId, onlyItem, withHidden) : []),
    [rows, mode, itemId, onlyItem, withHidden],
  );
  const chosen = chosenIds(listed, ticked);
  const restoresTask =
    mode === "restore" && taskStatus !== undefined && listed.some((row) => row.id === itemId && row.type === "task");

  const confirm = async () => {
    setBusy(true);
    try {
      await engineCall("items.call", { fn: kBundleCall[mode], args: { p_ids: chosen } });
    } catch (e) {
      setError(errorText(e, t));
      setBusy(false);
      return;
    }
    const write = restoresTask && taskStatus && chosen.includes(itemId) ? statusToWrite(taskStatus, status) : null;
    // The restore stands even when its status cannot be written; the message says so.
    if (write) await writeTaskStatus(itemId, write).catch((e: unknown) => showNotice(saveFailureMessage(e, t)));
    onApplied(chosen);
    onClose();
  };

  const toggle = (id: string) => {
    const next = new Set(ticked);
    if (next.has(id)) next.delete(id);
    else next.add(id);
    setTicked(next);
  };

  return (
    <Dialog open onClose={onClose} fullWidth maxWidth="sm" aria-labelledby="bundle-title">
      <DialogTitle id="bundle-title">{t(kBundleTitle[mode])}</DialogTitle>
      <DialogContent>
        {rows === null && !error && (
          <Box sx={{ display: "flex", gap: 1, alignItems: "center" }}>
            <CircularProgress size={18} />
            <Typography>{t("ui.hide.computing")}</Typography>
          </Box>
        )}
        {error && <Typography color="error">{error}</Typography>}
        {rows !== null && rows.length === 0 && <Typography>{t("ui.hide.nothing")}</Typography>}
        {rows !== null && rows.length > 0 && (
          <>
            <Typography variant="body2" sx={{ mb: 1 }}>
              {t(kBundleBody[mode])}
            </Typography>
            {offersOnlyItem(mode, rows) && (
              <FormControlLabel
                control={<Checkbox checked={onlyItem} onChange={(e) => void setOnlyItem(e.target.checked)} />}
                label={t("ui.hide.onlyItem")}
              />
            )}
            {mode === "trash" && (
              <FormControlLabel
                control={<Checkbox checked={withHidden} onChange={(e) => setWithHidden(e.target.checked)} />}
                label={t("bundle.withHidden")}
                disabled={!hasHiddenOthers(rows, itemId)}
              />
            )}
            {onlyItem && offersOnlyItem(mode, rows) && (
              <Typography variant="body2" color="text.secondary">
                {t("ui.hide.onlyItemHint")}
              </Typography>
            )}
            {groupRows(listed).map((group) => (
              <Box key={group.type} sx={{ mt: 1 }}>
                <Typography variant="overline">{t(itemTypeView(group.type).nameKey ?? "misc.noTitle")}</Typography>
                {group.rows.map((row) => {
                  const note = rowNote(row, mode);
                  return (
                    <Box key={row.id}>
                      <FormControlLabel
                        control={
                          <Checkbox
                            checked={tickable(row) && ticked.has(row.id)}
                            disabled={!tickable(row)}
                            onChange={() => toggle(row.id)}
                          />
                        }
                        label={
                          <>
                            {row.title?.trim() ? row.title : t("misc.noTitle")}
                            {note && (
                              <Typography component="span" variant="body2" color="text.secondary">
                                {` · ${t(note)}`}
                              </Typography>
                            )}
                          </>
                        }
                      />
                    </Box>
                  );
                })}
              </Box>
            ))}
            {restoresTask && (
              <TextField
                select
                size="small"
                sx={{ mt: 2, minWidth: 240 }}
                label={t("ui.hide.restoreStatus")}
                value={status}
                onChange={(e) => setStatus(e.target.value as TaskStatus)}
              >
                {kTaskStatuses.map((value) => (
                  <MenuItem key={value} value={value}>
                    {t(kTaskStatusText[value])}
                  </MenuItem>
                ))}
              </TextField>
            )}
            {mode === "trash" && (
              <Typography variant="body2" sx={{ mt: 1 }}>
                {t("ui.hide.trashSureBody", { count: chosen.length, days: kTrashDays })}
              </Typography>
            )}
          </>
        )}
      </DialogContent>
      <DialogActions>
        <Button onClick={onClose}>{t("common.cancel")}</Button>
        <Button variant="contained" disabled={busy || chosen.length === 0} onClick={() => void confirm()}>
          {t(kBundleConfirm[mode], { count: chosen.length })}
        </Button>
      </DialogActions>
    </Dialog>
  );
}
