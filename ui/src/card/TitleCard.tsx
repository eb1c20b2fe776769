// The generic title card: the self section of collections and of types without an editor of their
// own. The title with the type's icon; Edit turns it into a field, Save sends `update_item`
// through the card's save chain, Cancel restores the title.
import { Box, Button, Stack, TextField, Typography } from "@mui/material";
import { useEffect, useState } from "react";
import { useTranslation } from "react-i18next";
import { itemTypeView } from "../shell/itemTypes";
import { unsavedGuard } from "../shell/unsavedGuard";
import { kTitleMax, limitCounter } from "./inputLimits";

export interface TitleCardProps {
  type: string;
  title: string;
  canEdit: boolean;
  /** Saving waits while the card shows changes from elsewhere (its refresh arrows). */
  stale: boolean;
  /** Saves the trimmed title (an empty one as "(untitled)"); rejects with the failure. */
  onSave(title: string): Promise<void>;
  /** Follows the title while it is typed (the breadcrumbs show it); null when editing ends. */
  onLiveTitle(title: string | null): void;
}

export function TitleCard({ type, title, canEdit, stale, onSave, onLiveTitle }: TitleCardProps) {
  const { t } = useTranslation();
  const [draft, setDraft] = useState<string | null>(null);
  const [saving, setSaving] = useState(false);
  const view = itemTypeView(type);
  const Icon = view.icon;
  const editing = draft !== null;
  const changed = editing && draft.trim() !== title.trim();

  useEffect(() => {
    if (!changed) return;
    return unsavedGuard.markDirty("misc.unsaved.body");
  }, [changed]);

  const stop = () => {
    setDraft(null);
    onLiveTitle(null);
  };
  const save = async () => {
    if (draft === null) return;
    setSaving(true);
    try {
      await onSave(draft.trim() || t("ed.common.untitled"));
      stop();
    } catch {
      // The failure was shown; the draft stays for another try.
    } finally {
      setSaving(false);
    }
  };

  if (!editing) {
    return (
      <Stack direction="row" spacing={1} alignItems="center" data-testid="title-card">
        {Icon && <Icon fontSize="small" />}
        <Typography variant="h5" component="h1" sx={{ flexGrow: 1, overflowWrap: "anywhere" }}>
          {title || t("pg.untitled")}
        </Typography>
        {canEdit && <Button onClick={() => setDraft(title)}>{t("common.edit")}</Button>}
      </Stack>
    );
  }
  const counter = limitCounter(draft, kTitleMax);
  return (
    <Box data-testid="title-card">
      <TextField
        fullWidth
        autoFocus
        value={draft}
        placeholder={t("ed.common.untitledPh")}
        inputProps={{ maxLength: kTitleMax, "aria-label": t("pg.entity.nameLabel") }}
        helperText={counter}
        onChange={(e) => {
          setDraft(e.target.value);
          onLiveTitle(e.target.value);
        }}
        onKeyDown={(e) => {
          if (e.key === "Enter" && changed && !stale && !saving) void save();
        }}
      />
      <Stack direction="row" spacing={1} sx={{ mt: 1 }}>
        <Button variant="contained" disabled={!changed || stale || saving} onClick={() => void save()}>
          {t("common.save")}
        </Button>
        <Button onClick={stop}>{t("common.cancel")}</Button>
      </Stack>
    </Box>
  );
}
