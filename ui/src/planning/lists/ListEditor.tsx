// The checklist card's own section: the rows grouped by importance, view and edit modes, the
// search from 8 rows, "Add item", and "Transform into" from a row's menu.
import { Alert, Button, CircularProgress, Stack, TextField, Typography } from "@mui/material";
import { useEffect, useLayoutEffect, useMemo, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import { useNavField } from "../../lists/useNavField";
import type { EditorProps } from "../../shell/itemTypes";
import type { RowActions } from "./ChecklistItem";
import { ChecklistRows } from "./ChecklistRows";
import {
  backspace,
  deleteDone,
  drop,
  enter,
  leave,
  moveInGroup,
  pasteLines,
  setPriority,
  setText,
  toggleDone,
} from "./listEdits";
import { ListHeader } from "./ListHeader";
import { displayRows, hasOpenImportant, type ListRow } from "./listRows";
import { TransformDialog } from "./TransformDialog";
import { useChecklist, type Checklist } from "./useChecklist";
import { rowTop, scrollBy } from "./rowPlace";

/** The search is offered from this many rows, outside edit mode. */
const kSearchFrom = 8;

/** Row actions that stay the same object for the card's life (rows are memoised) and act on the latest state. */
function useRowActions(latest: { current: { list: Checklist; shown: ListRow[] } }, onTransform: (row: ListRow) => void) {
  const keepPlace = useRef<{ id: string; top: number } | null>(null);
  const actions = useMemo<RowActions>(() => {
    const apply: Checklist["apply"] = (edit) => latest.current.list.apply(edit);
    const textOf = (id: string) => latest.current.list.rows.find((r) => r.id === id)?.text;
    return {
      onToggle: (id) => apply((b) => toggleDone(b, id)),
      onPriority: (id, p) => apply((b) => setPriority(b, id, p)),
      onText: (id, text) => apply((b) => setText(b, id, text)),
      onEnter: (id) => apply((b) => enter(b, id)),
      onBackspace: (id) => {
        if (textOf(id) !== "") return false;
        apply((b) => backspace(b, id, latest.current.shown) ?? b);
        return true;
      },
      onPaste: (id, paste) => {
        if (!/[\r\n]/.test(paste.text)) return false;
        apply((b) => pasteLines(b, id, paste) ?? b);
        return true;
      },
      onLeave: (id, next) => {
        if (next && textOf(id)?.trim() === "") keepPlace.current = { id: next, top: rowTop(next) ?? 0 };
        apply((b) => leave(b, id, next));
      },
      onMove: (id, where) => apply((b) => moveInGroup(b, id, where)),
      onTransform,
    };
  }, []); // eslint-disable-line react-hooks/exhaustive-deps
  // An empty row that went above the newly focused one must not move that one on screen.
  const rows = latest.current.list.rows;
  useLayoutEffect(() => {
    const kept = keepPlace.current;
    keepPlace.current = null;
    const top = kept && rowTop(kept.id);
    if (kept && top !== null) scrollBy(kept.id, top - kept.top);
  }, [rows]);
  return actions;
}

export default function ListEditor({ itemId, version, stale, onLiveTitle }: EditorProps) {
  const { t } = useTranslation();
  const list = useChecklist(itemId, version);
  const [showDone, setShowDone] = useState(false);
  const [query, setQuery] = useNavField("search:ListEditor");
  const [transforming, setTransforming] = useState<ListRow | null>(null);
  const { data, rows, editing } = list;
  const searchable = !editing && rows.length >= kSearchFrom;
  const activeQuery = searchable ? query : "";
  const shown = useMemo(
    () => displayRows(rows, { showDone, keep: list.keep, query: activeQuery }),
    [rows, showDone, list.keep, activeQuery],
  );
  const latest = useRef({ list, shown });
  latest.current = { list, shown };
  const actions = useRowActions(latest, setTransforming);

  const typedTitle = data && list.titleDraft !== null && list.titleDraft !== data.title ? list.titleDraft : null;
  useEffect(() => onLiveTitle(typedTitle), [onLiveTitle, typedTitle]);
  useEffect(() => () => onLiveTitle(null), [onLiveTitle]);

  if (list.error && !data) return <Alert severity="error">{list.error}</Alert>;
  if (!data) return <CircularProgress aria-label={t("common.loading")} />;

  const doneCount = rows.filter((r) => r.done).length;
  const addItem = () => {
    setQuery("");
    list.editAt(displayRows(rows, { showDone, keep: list.keep, query: "" }));
  };
  const finishRow = (row: ListRow) => void list.save(rows.map((r) => (r.id === row.id ? { ...r, done: true } : r)));

  return (
    <Stack spacing={1} data-testid="list-editor">
      <ListHeader
        title={data.title}
        titleDraft={list.titleDraft}
        onTitle={list.setTitleDraft}
        editing={editing}
        changed={list.changed}
        saving={list.saving}
        stale={stale}
        canEdit={data.canEdit}
        important={hasOpenImportant(rows)}
        rowCount={rows.length}
        doneCount={doneCount}
        showDone={showDone}
        onShowDone={setShowDone}
        onEdit={list.startEdit}
        onDone={() => void list.done()}
        onSave={() => void list.save()}
        onCancel={list.cancel}
        onDeleteDone={() => list.apply(deleteDone)}
      />
      {searchable && (
        <TextField
          size="small"
          type="search"
          value={query}
          placeholder={t("ed.list.searchPlaceholder")}
          inputProps={{ "aria-label": t("ed.list.searchPlaceholder") }}
          onChange={(e) => setQuery(e.target.value)}
        />
      )}
      {shown.length > 0 ? (
        <ChecklistRows
          rows={shown}
          editing={editing}
          active={list.active}
          canEdit={data.canEdit}
          dragOff={activeQuery.trim() !== ""}
          actions={actions}
          onDrop={(id, target) => list.apply((b) => drop(b, id, target))}
        />
      ) : (
        <Typography color="text.secondary" data-testid="list-empty">
          {rows.length > 0 && doneCount === rows.length && !showDone ? t("ed.list.allDone") : t("sec.common.empty")}
        </Typography>
      )}
      {data.canEdit && (
        <Button sx={{ alignSelf: "flex-start" }} onClick={addItem}>
          + {t("ed.list.addItem")}
        </Button>
      )}
      {transforming && (
        <TransformDialog
          listId={itemId}
          row={transforming}
          onClose={() => setTransforming(null)}
          onCreated={(finish) => finish && finishRow(transforming)}
        />
      )}
    </Stack>
  );
}
