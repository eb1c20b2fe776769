// The tools above a section's list: the title filter, the sort menu, the switches (show all,
// only unlinked, trash in lists), the held counters and the refresh arrows.
import { Box, Button, FormControlLabel, Menu, MenuItem, Switch, TextField, Typography } from "@mui/material";
import { useState, type ReactNode } from "react";
import { useTranslation } from "react-i18next";
import type { SortDir, SortField, SortOrder } from "../bridge/engineApi";
import { useBackCloses } from "../shell/useBackCloses";

export interface SortChoice {
  field: SortField;
  dir: SortDir;
}

export function FilterField({ value, onChange }: { value: string; onChange(text: string): void }) {
  const { t } = useTranslation();
  return (
    <TextField
      size="small"
      type="search"
      value={value}
      onChange={(e) => onChange(e.target.value)}
      placeholder={t("ui.section.searchPlaceholder")}
      inputProps={{ "aria-label": t("ui.section.searchPlaceholder") }}
    />
  );
}

/** The sort menu over the order the engine answered the rows in: its fields, then the directions. */
export function SortMenu({ order, onChoose }: { order: SortOrder | undefined; onChoose(choice: SortChoice): void }) {
  const { t } = useTranslation();
  const [anchor, setAnchor] = useState<HTMLElement | null>(null);
  const close = () => setAnchor(null);
  useBackCloses(anchor !== null, close);
  if (!order) return null;
  const choice: SortChoice = { field: order.field, dir: order.dir };
  const choose = (next: SortChoice) => {
    close();
    onChoose(next);
  };
  return (
    <>
      <Button size="small" onClick={(e) => setAnchor(e.currentTarget)} aria-haspopup="menu">
        {`${t("ui.lists.sort")}: ${t(`sec.sort.${choice.field}`)}`}
      </Button>
      <Menu anchorEl={anchor} open={anchor !== null} onClose={close}>
        {order.fields.map((field) => (
          <MenuItem key={field} selected={field === choice.field} onClick={() => choose({ ...choice, field })}>
            {t(`sec.sort.${field}`)}
          </MenuItem>
        ))}
        <MenuItem divider />
        <MenuItem selected={choice.dir === "asc"} onClick={() => choose({ ...choice, dir: "asc" })}>
          {t("ui.lists.sortAsc")}
        </MenuItem>
        <MenuItem selected={choice.dir === "desc"} onClick={() => choose({ ...choice, dir: "desc" })}>
          {t("ui.lists.sortDesc")}
        </MenuItem>
      </Menu>
    </>
  );
}

export function FlagSwitch({ label, on, onChange }: { label: string; on: boolean; onChange(on: boolean): void }) {
  const { t } = useTranslation();
  return (
    <FormControlLabel
      control={<Switch size="small" checked={on} onChange={(e) => onChange(e.target.checked)} />}
      label={t(label)}
    />
  );
}

/** "Not shown by the filters: n", offering to show everything. */
export function HeldCounter({ count, onShowAll }: { count: number; onShowAll?: () => void }) {
  const { t } = useTranslation();
  if (count <= 0) return null;
  return (
    <Typography variant="body2" color="text.secondary">
      {t("ui.lists.held", { count })}
      {onShowAll && (
        <Button size="small" onClick={onShowAll}>
          {t("ui.lists.showAll")}
        </Button>
      )}
    </Typography>
  );
}

export function ToolRow({ children }: { children: ReactNode }) {
  return <Box sx={{ display: "flex", flexWrap: "wrap", alignItems: "center", gap: 1, mb: 1 }}>{children}</Box>;
}
