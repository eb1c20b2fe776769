// The trash and hidden pages (/trash, /hidden): the user's trashed or hidden items by date or by
// section, a title filter, multi-select and the bulk actions with their messages; the hidden page
// also lists the hidden invitations.
import {
  Box,
  Button,
  Checkbox,
  Dialog,
  DialogActions,
  DialogContent,
  DialogTitle,
  ToggleButton,
  ToggleButtonGroup,
  Typography,
} from "@mui/material";
import { useEffect, useMemo, useState } from "react";
import { useTranslation } from "react-i18next";
import { engineCall } from "../bridge/bridgeClient";
import type { ItemRow } from "../bridge/engineApi";
import { useLocale } from "../foundation/LocaleProvider";
import { errorText } from "../foundation/errorText";
import { usePref } from "../foundation/prefs";
import { bulkMessage, kBulkCall, runBulk, type BulkAction } from "../lists/bulk";
import { kTrashDays } from "../lists/bundle";
import { ItemList, TypeRow } from "../lists/ItemList";
import { FilterField, ToolRow } from "../lists/ListTools";
import { kAllItems } from "../lists/listQuery";
import { showNotice } from "../lists/notice";
import { filterByTitle, useAppliedFilter } from "../lists/titleFilter";
import { useListing } from "../lists/useListing";
import { useNavField } from "../lists/useNavField";
import { useBackCloses } from "../shell/useBackCloses";
import { unsavedGuard } from "../shell/unsavedGuard";
import { HiddenInvites } from "./HiddenInvites";
import { openItem } from "./SectionPage";
import { stateGroups, stateView, trashDaysLeft, type StateView } from "./stateRows";

type State = "trash" | "hidden";

const kActions: Record<State, Array<{ action: BulkAction; label: string }>> = {
  trash: [
    { action: "restore", label: "pg.archive.restore" },
    { action: "purge", label: "pg.archive.purge" },
  ],
  hidden: [
    { action: "unhide", label: "pg.hidden.restore" },
    { action: "trash", label: "pg.archive.toTrash" },
  ],
};

function Confirm({ action, count, onAnswer }: { action: BulkAction; count: number; onAnswer(go: boolean): void }) {
  const { t } = useTranslation();
  useBackCloses(true, () => onAnswer(false));
  const purge = action === "purge";
  return (
    <Dialog open onClose={() => onAnswer(false)} aria-labelledby="bulk-confirm">
      <DialogTitle id="bulk-confirm">{purge ? t("pg.trash.purgeManyTitle", { count }) : t("ui.bulk.trashTitle")}</DialogTitle>
      <DialogContent>
        {purge ? t("pg.trash.purgeManyBody") : t("ui.hide.trashSureBody", { count, days: kTrashDays })}
      </DialogContent>
      <DialogActions>
        <Button onClick={() => onAnswer(false)}>{t("common.cancel")}</Button>
        <Button color="warning" variant="contained" onClick={() => onAnswer(true)}>
          {t(purge ? "pg.archive.purge" : "pg.archive.toTrash")}
        </Button>
      </DialogActions>
    </Dialog>
  );
}

export function StatePage({ state }: { state: State }) {
  const { t } = useTranslation();
  const { fmtDate } = useLocale();
  const [typed, setTyped] = useNavField(`search:${state}`);
  const filter = useAppliedFilter(typed);
  const [viewPref, setViewPref] = usePref<string>(`${state}.view`, "date");
  const view = stateView(viewPref);
  const listing = useListing({ ...kAllItems, state }, { holdStale: false });
  const [selected, setSelected] = useState<ReadonlySet<string>>(new Set());
  const [asking, setAsking] = useState<BulkAction | null>(null);
  const [busy, setBusy] = useState(false);

  const rows = useMemo(() => filterByTitle(listing.rows, filter), [listing.rows, filter]);
  const groups = useMemo(() => stateGroups(rows, view), [rows, view]);
  const shown = useMemo(() => new Set(rows.map((row) => row.id)), [rows]);
  const chosen = [...selected].filter((id) => shown.has(id));

  // Leaving the page with a selection asks first.
  useEffect(() => (chosen.length ? unsavedGuard.markDirty("ui.bulk.leaveBody") : undefined), [chosen.length > 0]); // eslint-disable-line react-hooks/exhaustive-deps

  const toggle = (id: string) => {
    const next = new Set(selected);
    if (next.has(id)) next.delete(id);
    else next.add(id);
    setSelected(next);
  };

  const run = async (action: BulkAction) => {
    setBusy(true);
    const result = await runBulk(chosen, (id) => engineCall("items.call", { fn: kBulkCall[action], args: { p_ids: [id] } }));
    setBusy(false);
    setSelected(new Set([...selected].filter((id) => !result.done.includes(id))));
    showNotice(bulkMessage(action, result, t));
    void listing.reload();
  };

  const ask = (action: BulkAction) => (action === "purge" || action === "trash" ? setAsking(action) : void run(action));

  const now = new Date();
  const draw = (row: ItemRow) => (
    <Box sx={{ display: "flex", alignItems: "center" }}>
      <Checkbox
        checked={selected.has(row.id)}
        onChange={() => toggle(row.id)}
        inputProps={{ "aria-label": row.title ?? t("misc.noTitle") }}
      />
      <Box sx={{ flexGrow: 1, minWidth: 0 }}>
        <TypeRow row={row} mode="section" onOpen={openItem} />
      </Box>
      <Typography variant="body2" color="text.secondary" sx={{ px: 1, whiteSpace: "nowrap" }}>
        {row.state_at &&
          (state === "trash"
            ? `${t("pg.trash.since", { date: fmtDate(row.state_at) })} · ${t("pg.trash.daysLeft", { days: trashDaysLeft(row.state_at, now) })}`
            : t("pg.hidden.since", { date: fmtDate(row.state_at) }))}
      </Typography>
    </Box>
  );

  return (
    <Box>
      <ToolRow>
        <FilterField value={typed} onChange={setTyped} />
        <ToggleButtonGroup size="small" exclusive value={view} onChange={(_, v: StateView | null) => v && void setViewPref(v)}>
          <ToggleButton value="date">{t("ui.lists.byDate")}</ToggleButton>
          <ToggleButton value="sections">{t("ui.lists.bySection")}</ToggleButton>
        </ToggleButtonGroup>
      </ToolRow>
      <ToolRow>
        <Button size="small" onClick={() => setSelected(new Set(rows.map((row) => row.id)))} disabled={rows.length === 0}>
          {t("ui.bulk.selectAll")}
        </Button>
        <Button size="small" onClick={() => setSelected(new Set())} disabled={chosen.length === 0}>
          {t("ui.bulk.selectNone")}
        </Button>
        {chosen.length > 0 && <Typography variant="body2">{t("ui.lists.selected", { count: chosen.length })}</Typography>}
        {kActions[state].map(({ action, label }) => (
          <Button key={action} size="small" variant="outlined" disabled={busy || chosen.length === 0} onClick={() => ask(action)}>
            {t(label)}
          </Button>
        ))}
      </ToolRow>
      {listing.error && <Typography color="error">{errorText(listing.error, t)}</Typography>}
      {state === "hidden" && <HiddenInvites filter={filter} />}
      {groups.map((group) => (
        <Box
          key={group.section ?? "all"}
          component="section"
          aria-label={group.section ? t(`sections.${group.section}`) : undefined}
        >
          {group.section && (
            <Typography variant="h6" component="h2">
              {t(`sections.${group.section}`)}
            </Typography>
          )}
          <ItemList rows={group.rows} mode="section" onOpen={openItem} renderRow={draw} />
        </Box>
      ))}
      {!listing.loading && rows.length === 0 && (
        <Box sx={{ color: "text.secondary", p: 2 }}>{t(filter.trim() ? "sec.common.notFound" : "sec.common.empty")}</Box>
      )}
      {asking && (
        <Confirm
          action={asking}
          count={chosen.length}
          onAnswer={(go) => {
            setAsking(null);
            if (go) void run(asking);
          }}
        />
      )}
    </Box>
  );
}
