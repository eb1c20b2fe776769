// The checklist's head: the title (a field in edit mode), the important mark, the count near the
// limit, Edit or Done/Save/Cancel, and the menu with the completed toggle and "Delete completed".
import {
  Box,
  Button,
  Chip,
  Dialog,
  DialogActions,
  DialogContent,
  DialogContentText,
  DialogTitle,
  FormControlLabel,
  IconButton,
  Menu,
  MenuItem,
  Stack,
  Switch,
  TextField,
  Typography,
} from "@mui/material";
import { useState } from "react";
import { useTranslation } from "react-i18next";
import { kTitleMax } from "../../card/inputLimits";
import { useBackCloses } from "../../shell/useBackCloses";
import { kCountFrom, kMaxRows } from "./listRows";

export interface ListHeaderProps {
  title: string;
  titleDraft: string | null;
  onTitle(title: string): void;
  editing: boolean;
  changed: boolean;
  saving: boolean;
  /** Others' changes wait behind the card's refresh arrows: saving waits too. */
  stale: boolean;
  canEdit: boolean;
  important: boolean;
  rowCount: number;
  doneCount: number;
  showDone: boolean;
  onShowDone(show: boolean): void;
  onEdit(): void;
  onDone(): void;
  onSave(): void;
  onCancel(): void;
  onDeleteDone(): void;
}

function ConfirmDeleteDone({ onAnswer }: { onAnswer(yes: boolean): void }) {
  const { t } = useTranslation();
  useBackCloses(true, () => onAnswer(false));
  return (
    <Dialog open onClose={() => onAnswer(false)}>
      <DialogTitle>{t("ed.list.deleteConfirmTitle")}</DialogTitle>
      <DialogContent>
        <DialogContentText>{t("ed.list.deleteConfirmBody")}</DialogContentText>
      </DialogContent>
      <DialogActions>
        <Button onClick={() => onAnswer(false)}>{t("common.cancel")}</Button>
        <Button color="error" variant="contained" onClick={() => onAnswer(true)}>
          {t("pg.archive.purge")}
        </Button>
      </DialogActions>
    </Dialog>
  );
}

export function ListHeader(props: ListHeaderProps) {
  const { t } = useTranslation();
  const { editing, changed, canEdit, titleDraft } = props;
  const saving = props.saving || props.stale;
  const [anchor, setAnchor] = useState<HTMLElement | null>(null);
  const [confirming, setConfirming] = useState(false);
  useBackCloses(anchor !== null, () => setAnchor(null));
  const blankTitle = titleDraft !== null && titleDraft.trim() === "";
  return (
    <Stack direction="row" spacing={1} alignItems="center" flexWrap="wrap" useFlexGap>
      <Box sx={{ flexGrow: 1, minWidth: 200 }}>
        {editing ? (
          <TextField
            fullWidth
            size="small"
            label={t("pg.entity.nameLabel")}
            value={titleDraft ?? props.title}
            inputProps={{ maxLength: kTitleMax }}
            onChange={(e) => props.onTitle(e.target.value)}
          />
        ) : (
          <Typography variant="h5" component="h1" sx={{ overflowWrap: "anywhere" }}>
            {props.title.trim() || t("pg.untitled")}
          </Typography>
        )}
      </Box>
      {props.important && <Chip size="small" color="error" variant="outlined" label={t("ed.list.hasImportant")} />}
      {props.rowCount >= kCountFrom && (
        <Typography variant="body2" color="text.secondary" data-testid="list-count">
          {props.rowCount} / {kMaxRows}
        </Typography>
      )}
      {editing && (
        <Button variant="contained" disabled={saving || (changed && blankTitle)} onClick={props.onDone}>
          {t("common.done")}
        </Button>
      )}
      {(editing || changed) && (
        <>
          <Button variant={editing ? "outlined" : "contained"} disabled={!changed || saving || blankTitle} onClick={props.onSave}>
            {t("common.save")}
          </Button>
          <Button disabled={props.saving} onClick={props.onCancel}>
            {t("common.cancel")}
          </Button>
        </>
      )}
      {!editing && canEdit && (
        <Button variant="outlined" onClick={props.onEdit}>
          {t("common.edit")}
        </Button>
      )}
      <IconButton aria-label={t("ed.list.menu")} aria-haspopup="menu" onClick={(e) => setAnchor(e.currentTarget)}>
        ⋯
      </IconButton>
      {anchor && (
        <Menu anchorEl={anchor} open onClose={() => setAnchor(null)}>
          <MenuItem>
            <FormControlLabel
              control={<Switch size="small" checked={props.showDone} onChange={(e) => props.onShowDone(e.target.checked)} />}
              label={t("ed.list.doneItems")}
            />
          </MenuItem>
          {canEdit && props.doneCount > 0 && (
            <MenuItem
              onClick={() => {
                setAnchor(null);
                setConfirming(true);
              }}
            >
              {t("ed.list.deleteDone", { n: props.doneCount })}
            </MenuItem>
          )}
        </Menu>
      )}
      {confirming && (
        <ConfirmDeleteDone
          onAnswer={(yes) => {
            setConfirming(false);
            if (yes) props.onDeleteDone();
          }}
        />
      )}
    </Stack>
  );
}
