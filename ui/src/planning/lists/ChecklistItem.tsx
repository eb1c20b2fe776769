// One checklist row: the drag handle, the check box, the text (a field in edit mode), the
// priority and the row's menu. Lists draw up to a thousand of these, so menus exist only while open.
import { useSortable } from "@dnd-kit/sortable";
import { CSS } from "@dnd-kit/utilities";
import { Checkbox, InputBase, Menu, MenuItem, styled, Typography } from "@mui/material";
import { memo, useEffect, useRef, useState, type ClipboardEvent, type CSSProperties, type KeyboardEvent } from "react";
import { useTranslation } from "react-i18next";
import { useBackCloses } from "../../shell/useBackCloses";
import { kPriorityLevels, kPriorityText, type PriorityLevel } from "../tasks/taskRules";
import type { Paste } from "./listEdits";
import { kMaxRowText, type ListRow } from "./listRows";

const kMarks: Record<PriorityLevel, string> = { 3: "!!", 2: "!", 1: "·" };
// A plain small button: a thousand-row list draws two per row, and the full button costs most of a draw.
const RowButton = styled("button")(({ theme }) => ({
  minWidth: 32,
  height: 30,
  border: "none",
  borderRadius: theme.shape.borderRadius,
  background: "none",
  color: theme.palette.text.disabled,
  font: "inherit",
  fontWeight: 600,
  cursor: "pointer",
  "&[data-important]": { color: theme.palette.error.main },
  "&:hover:not(:disabled)": { background: theme.palette.action.hover },
  "&:focus-visible": { outline: `2px solid ${theme.palette.primary.main}` },
  "&:disabled": { cursor: "default", opacity: 0.5 },
}));
const kRowStyle: CSSProperties = {
  display: "flex",
  alignItems: "center",
  gap: 4,
  padding: "2px 0",
  borderRadius: 4,
  position: "relative",
};
const kHandleStyle: CSSProperties = { padding: "0 4px", opacity: 0.4, touchAction: "none", userSelect: "none" };

export interface RowActions {
  onToggle(id: string): void;
  onPriority(id: string, priority: PriorityLevel): void;
  onText(id: string, text: string): void;
  onEnter(id: string): void;
  /** True when the key removed the row. */
  onBackspace(id: string): boolean;
  /** True when the paste made rows. */
  onPaste(id: string, paste: Paste): boolean;
  /** The focus left the row for the row `next` (null: out of the list). */
  onLeave(id: string, next: string | null): void;
  onMove(id: string, where: "top" | "bottom"): void;
  onTransform(row: ListRow): void;
}

interface ItemProps {
  row: ListRow;
  editing: boolean;
  active: boolean;
  canEdit: boolean;
  dragOff: boolean;
  actions: RowActions;
}

function PriorityMenu({ row, disabled, onPriority }: { row: ListRow; disabled: boolean; onPriority: RowActions["onPriority"] }) {
  const { t } = useTranslation();
  const [anchor, setAnchor] = useState<HTMLElement | null>(null);
  useBackCloses(anchor !== null, () => setAnchor(null));
  return (
    <>
      <RowButton
        data-important={row.priority === 3 || undefined}
        disabled={disabled}
        aria-label={`${t("ed.task.priority")}: ${t(kPriorityText[row.priority])}`}
        aria-haspopup="menu"
        onClick={(e) => setAnchor(e.currentTarget)}
      >
        {kMarks[row.priority]}
      </RowButton>
      {anchor && (
        <Menu anchorEl={anchor} open onClose={() => setAnchor(null)}>
          {kPriorityLevels.map((p) => (
            <MenuItem
              key={p}
              selected={p === row.priority}
              onClick={() => {
                setAnchor(null);
                onPriority(row.id, p);
              }}
            >
              {t(kPriorityText[p])}
            </MenuItem>
          ))}
        </Menu>
      )}
    </>
  );
}

function RowMenu({ row, editing, actions }: { row: ListRow; editing: boolean; actions: RowActions }) {
  const { t } = useTranslation();
  const [anchor, setAnchor] = useState<HTMLElement | null>(null);
  useBackCloses(anchor !== null, () => setAnchor(null));
  const run = (action: () => void) => () => {
    setAnchor(null);
    action();
  };
  return (
    <>
      <RowButton aria-label={t("ed.list.rowMenu")} aria-haspopup="menu" onClick={(e) => setAnchor(e.currentTarget)}>
        ⋮
      </RowButton>
      {anchor && (
        <Menu anchorEl={anchor} open onClose={() => setAnchor(null)}>
          <MenuItem onClick={run(() => actions.onMove(row.id, "top"))}>{t("ed.list.toTop")}</MenuItem>
          <MenuItem onClick={run(() => actions.onMove(row.id, "bottom"))}>{t("ed.list.toBottom")}</MenuItem>
          {!editing && <MenuItem onClick={run(() => actions.onTransform(row))}>{t("ed.list.transform")}</MenuItem>}
        </Menu>
      )}
    </>
  );
}

/** The row id of the element that takes the focus, when it is a row's text field. */
const rowOf = (target: EventTarget | null): string | null =>
  target instanceof HTMLElement ? (target.closest("[data-row-id]")?.getAttribute("data-row-id") ?? null) : null;

/** The row's content: memoised apart from the sortable shell, which draws again whenever the drag state moves. */
const RowBody = memo(function RowBody({ row, editing, active, canEdit, actions }: Omit<ItemProps, "dragOff">) {
  const { t } = useTranslation();
  const input = useRef<HTMLInputElement>(null);
  useEffect(() => {
    if (active && editing) input.current?.focus();
  }, [active, editing]);

  const onKeyDown = (e: KeyboardEvent<HTMLInputElement>) => {
    if (e.key === "Enter") {
      e.preventDefault();
      actions.onEnter(row.id);
    } else if (e.key === "Backspace" && actions.onBackspace(row.id)) {
      e.preventDefault();
    }
  };
  const onPaste = (e: ClipboardEvent<HTMLInputElement>) => {
    const field = e.currentTarget;
    const paste = { from: field.selectionStart ?? 0, to: field.selectionEnd ?? 0, text: e.clipboardData.getData("text/plain") };
    if (actions.onPaste(row.id, paste)) e.preventDefault();
  };

  return (
    <>
      <Checkbox
        size="small"
        checked={row.done}
        disabled={!canEdit}
        inputProps={{ "aria-label": row.text || t("misc.noTitle") }}
        onChange={() => actions.onToggle(row.id)}
      />
      {editing ? (
        <InputBase
          fullWidth
          inputRef={input}
          value={row.text}
          placeholder={t("ed.list.addItem")}
          inputProps={{ maxLength: kMaxRowText, "aria-label": t("ed.list.addItem") }}
          onChange={(e) => actions.onText(row.id, e.target.value)}
          onKeyDown={onKeyDown}
          onPaste={onPaste}
          onBlur={(e) => actions.onLeave(row.id, rowOf(e.relatedTarget))}
          sx={{ textDecoration: row.done ? "line-through" : undefined }}
        />
      ) : (
        <Typography
          sx={{
            flexGrow: 1,
            minWidth: 0,
            overflowWrap: "anywhere",
            textDecoration: row.done ? "line-through" : undefined,
            color: row.done ? "text.secondary" : undefined,
          }}
        >
          {row.text}
        </Typography>
      )}
      <PriorityMenu row={row} disabled={!canEdit} onPriority={actions.onPriority} />
      {canEdit && <RowMenu row={row} editing={editing} actions={actions} />}
    </>
  );
});

export function ChecklistItem({ dragOff, ...body }: ItemProps) {
  const { t } = useTranslation();
  const { row, canEdit } = body;
  const { attributes, listeners, setNodeRef, transform, transition, isDragging } = useSortable({
    id: row.id,
    disabled: dragOff || !canEdit,
  });
  // Plain styles: this shell draws again on every move of a drag, for every row on screen.
  return (
    <div
      ref={setNodeRef}
      role="listitem"
      data-row-id={row.id}
      data-priority={row.priority}
      style={{
        ...kRowStyle,
        transform: CSS.Transform.toString(transform),
        transition,
        zIndex: isDragging ? 1 : undefined,
        background: isDragging ? "rgba(79, 70, 229, 0.08)" : undefined,
      }}
    >
      <span
        aria-label={t("ed.list.dragRow")}
        data-testid="row-drag"
        style={{ ...kHandleStyle, cursor: dragOff || !canEdit ? "default" : "grab" }}
        {...attributes}
        {...listeners}
      >
        ⠿
      </span>
      <RowBody {...body} />
    </div>
  );
}
