// A section's rows with the actions every item has in a list: hide and move to the trash (the
// bundle dialogs), and for an item just trashed from here its trash mark and Restore.
import { Chip, IconButton, Menu, MenuItem, SvgIcon } from "@mui/material";
import { memo, useCallback, useState, type ReactNode } from "react";
import type { ItemRow } from "../bridge/engineApi";
import type { ListMode } from "../shell/itemTypes";
import { useBackCloses } from "../shell/useBackCloses";
import { BundleDialog } from "./BundleDialog";
import type { BundleMode } from "./bundle";
import { ItemList, TypeRow } from "./ItemList";
import { keepTrashed, stopKeeping } from "./keptRows";
import type { TrashedTaskStatus } from "./restoreStatus";
import { useRowText } from "./rowText";

export interface ActionRowsProps {
  rows: ItemRow[];
  /** Ids of the rows shown as trashed. */
  trashed: ReadonlySet<string>;
  mode: ListMode;
  onOpen(id: string): void;
  empty?: ReactNode;
  "aria-label"?: string;
}

function RowMenu({ onChoose }: { onChoose(mode: BundleMode): void }) {
  const t = useRowText();
  const [anchor, setAnchor] = useState<HTMLElement | null>(null);
  const close = () => setAnchor(null);
  useBackCloses(anchor !== null, close);
  const choose = (mode: BundleMode) => {
    close();
    onChoose(mode);
  };
  return (
    <>
      <IconButton size="small" aria-label={t("ui.lists.rowMenu")} onClick={(e) => setAnchor(e.currentTarget)}>
        <SvgIcon fontSize="small">
          <path d="M12 8a2 2 0 1 0 0-4 2 2 0 0 0 0 4zm0 2a2 2 0 1 0 0 4 2 2 0 0 0 0-4zm0 6a2 2 0 1 0 0 4 2 2 0 0 0 0-4z" />
        </SvgIcon>
      </IconButton>
      {/* Mounted only while open: a list brings rows into view on every scroll frame. */}
      {anchor && (
        <Menu anchorEl={anchor} open onClose={close}>
          <MenuItem onClick={() => choose("hide")}>{t("nav.toHide")}</MenuItem>
          <MenuItem onClick={() => choose("trash")}>{t("pg.entity.toTrash")}</MenuItem>
        </Menu>
      )}
    </>
  );
}

interface ActionRowProps {
  row: ItemRow;
  isTrashed: boolean;
  mode: ListMode;
  onOpen(id: string): void;
  onBundle(dialog: { mode: BundleMode; id: string }): void;
}

const kRowStyle = { display: "flex", alignItems: "center" } as const;

const ActionRow = memo(function ActionRow({ row, isTrashed, mode, onOpen, onBundle }: ActionRowProps) {
  const t = useRowText();
  return (
    <div style={{ ...kRowStyle, opacity: isTrashed ? 0.6 : 1 }} data-trashed={isTrashed || undefined}>
      <div style={{ flexGrow: 1, minWidth: 0, textDecoration: isTrashed ? "line-through" : "none" }}>
        <TypeRow row={row} mode={mode} onOpen={onOpen} trashed={isTrashed} />
      </div>
      {isTrashed ? (
        <>
          <Chip size="small" label={t("ui.lists.trashed")} sx={{ mr: 1 }} />
          <IconButton size="small" aria-label={t("pg.trash.restore")} onClick={() => onBundle({ mode: "restore", id: row.id })}>
            <SvgIcon fontSize="small">
              <path d="M13 3a9 9 0 0 0-9 9H1l4 4 4-4H6a7 7 0 1 1 2.05 4.95l-1.42 1.42A9 9 0 1 0 13 3z" />
            </SvgIcon>
          </IconButton>
        </>
      ) : (
        <RowMenu onChoose={(bundle) => onBundle({ mode: bundle, id: row.id })} />
      )}
    </div>
  );
});

// A row trashed from here keeps the status it had then; edits of trashed items are refused, so
// that is its current status too.
const trashedTaskStatus = (row: ItemRow | undefined): TrashedTaskStatus | undefined =>
  row?.type === "task" ? { current: typeof row.details?.status === "string" ? row.details.status : null } : undefined;

export function ActionRows({ rows, trashed, mode, onOpen, empty, "aria-label": label }: ActionRowsProps) {
  const [dialog, setDialog] = useState<{ mode: BundleMode; id: string } | null>(null);

  const applied = (bundle: BundleMode, ids: string[]) => {
    if (bundle === "trash") {
      const chosen = new Set(ids);
      keepTrashed(rows.filter((row) => chosen.has(row.id)));
    }
    if (bundle === "restore") stopKeeping(ids);
  };

  const draw = useCallback(
    (row: ItemRow) => <ActionRow row={row} isTrashed={trashed.has(row.id)} mode={mode} onOpen={onOpen} onBundle={setDialog} />,
    [trashed, mode, onOpen],
  );

  return (
    <>
      <ItemList rows={rows} mode={mode} onOpen={onOpen} renderRow={draw} empty={empty} aria-label={label} />
      {dialog && (
        <BundleDialog
          mode={dialog.mode}
          itemId={dialog.id}
          onClose={() => setDialog(null)}
          onApplied={(ids) => applied(dialog.mode, ids)}
          taskStatus={trashedTaskStatus(rows.find((row) => row.id === dialog.id))}
        />
      )}
    </>
  );
}
