// "Insert into text": the user picks a type, then one of their items of that type; the note gets
// a reference to it. The note itself is not offered.
import { Box, Chip, Dialog, DialogContent, DialogTitle, Stack, Tab, Tabs, Typography } from "@mui/material";
import { useEffect, useState } from "react";
import { useTranslation } from "react-i18next";
import { engineCall } from "../../../bridge/bridgeClient";
import type { ItemRow } from "../../../bridge/engineApi";
import { errorText } from "../../../foundation/errorText";
import { ItemList } from "../../../lists/ItemList";
import { itemTypeView } from "../../../shell/itemTypes";
import { useBackCloses } from "../../../shell/useBackCloses";

const kInsertTypes = ["note", "list", "task", "project", "space", "contact", "place", "event", "mail"] as const;

export interface InsertDialogProps {
  /** The note being edited; null while it is being created. */
  noteId: string | null;
  onPicked(id: string): void;
  onClose(): void;
}

function TypeItems({ type, leaveOut, onPicked }: { type: string; leaveOut: string | null; onPicked(id: string): void }) {
  const { t } = useTranslation();
  const [rows, setRows] = useState<ItemRow[] | null>(null);
  const [error, setError] = useState<string | null>(null);
  useEffect(() => {
    let live = true;
    setRows(null);
    engineCall("items.list", { args: { p_types: [type] } }).then(
      (listing) => live && setRows(listing.items.filter((row) => row.type === type && row.id !== leaveOut)),
      (e) => live && setError(errorText(e, t)),
    );
    return () => {
      live = false;
    };
  }, [type, leaveOut, t]);
  if (error) return <Typography color="error">{error}</Typography>;
  return (
    <Box data-testid="insert-list">
      <ItemList
        rows={rows ?? []}
        mode="pick"
        onOpen={onPicked}
        empty={rows && <Typography color="text.secondary">{t("ui.card.nothingToLink")}</Typography>}
      />
    </Box>
  );
}

export function InsertDialog({ noteId, onPicked, onClose }: InsertDialogProps) {
  const { t } = useTranslation();
  const [type, setType] = useState<string | null>(null);
  useBackCloses(true, onClose);
  return (
    <Dialog open onClose={onClose} fullWidth maxWidth="sm" disableRestoreFocus>
      <DialogTitle>{t("ed.note.insertTitle")}</DialogTitle>
      <Tabs value="choose" sx={{ px: 3 }}>
        <Tab value="choose" label={t("ed.note.tabChoose")} />
      </Tabs>
      <DialogContent>
        <Stack direction="row" flexWrap="wrap" gap={1} sx={{ mb: 2 }}>
          {kInsertTypes.map((each) => {
            const view = itemTypeView(each);
            return (
              <Chip
                key={each}
                label={view.nameKey ? t(view.nameKey) : each}
                color={type === each ? "primary" : "default"}
                variant={type === each ? "filled" : "outlined"}
                onClick={() => setType(each)}
              />
            );
          })}
        </Stack>
        {type ? (
          <TypeItems type={type} leaveOut={noteId} onPicked={onPicked} />
        ) : (
          <Typography color="text.secondary">{t("ed.note.chooseType")}</Typography>
        )}
      </DialogContent>
    </Dialog>
  );
}
