// The card's history panel: what happened to the item, newest first (at most 200 rows).
import { List, ListItemButton, ListItemText, Typography } from "@mui/material";
import { useEffect, useState } from "react";
import { useTranslation } from "react-i18next";
import { errorText } from "../foundation/errorText";
import { useLocale } from "../foundation/LocaleProvider";
import type { HistoryRow } from "../bridge/engineApi";
import { historyLineText } from "./historyLineText";
import { itemCalls } from "./itemCalls";

export function HistoryList({ itemId, version, onOpen }: { itemId: string; version: number; onOpen(path: string): void }) {
  const { t } = useTranslation();
  const { fmtDateTime } = useLocale();
  const [rows, setRows] = useState<HistoryRow[] | null>(null);
  const [error, setError] = useState<string | null>(null);
  useEffect(() => {
    let live = true;
    itemCalls.history(itemId).then(
      (next) => live && setRows(next),
      (e) => live && setError(errorText(e, t)),
    );
    return () => {
      live = false;
    };
  }, [itemId, version, t]);

  if (error) return <Typography color="error">{error}</Typography>;
  if (rows && !rows.length) return <Typography color="text.secondary">{t("sec.history.empty")}</Typography>;
  return (
    <List dense data-testid="history-list">
      {rows?.map((row, i) => {
        const { line } = row;
        const text = historyLineText(line, t);
        const target = line.opens ? ("item" in line.opens ? `/item/${line.opens.item}` : `/user/${line.opens.user}`) : null;
        const secondary = [fmtDateTime(row.at), row.who_name, line.inTrash ? t("sec.history.inTrash") : null]
          .filter(Boolean)
          .join(" · ");
        return (
          <ListItemButton
            key={i}
            disabled={!target}
            onClick={() => target && onOpen(target)}
            sx={{ "&.Mui-disabled": { opacity: 1 } }}
          >
            <ListItemText primary={text} secondary={secondary} />
          </ListItemButton>
        );
      })}
    </List>
  );
}
