// Adding to a card: one choice opens at once, several open a chooser. A link choice opens the
// picker (the type's items, leaving out what cannot be linked); from there a new item of that type
// can be created and linked straight away.
import {
  Box,
  Button,
  Dialog,
  DialogActions,
  DialogContent,
  DialogTitle,
  List,
  ListItemButton,
  ListItemText,
  TextField,
  Typography,
} from "@mui/material";
import { Suspense, useEffect, useMemo, useState } from "react";
import { useTranslation } from "react-i18next";
import { engineCall } from "../bridge/bridgeClient";
import type { ItemRow } from "../bridge/engineApi";
import { errorText } from "../foundation/errorText";
import { ItemList } from "../lists/ItemList";
import { itemTypeView } from "../shell/itemTypes";
import { useBackCloses } from "../shell/useBackCloses";
import { canCreate } from "./CreateChoiceDialog";
import { GenericCreateForm } from "./CreateForm";
import { itemCalls } from "./itemCalls";
import { linkArgs, pickable, type AddChoice, type NestingKin, type PickCandidate } from "./linkChoices";
import { kGroupHeadings } from "./NeighbourGroups";

export interface AddHost {
  id: string;
  type: string;
  level: string | null;
}

export interface AddDialogProps {
  host: AddHost;
  choices: readonly AddChoice[];
  /** Ids already linked with the host. */
  linked: ReadonlySet<string>;
  onClose(): void;
  /** After a link was made (the card reads its neighbourhood again). */
  onLinked(): void;
}

const typeLabelKey = (type: string) => itemTypeView(type).sectionKey ?? itemTypeView(type).nameKey ?? type;

function choiceLabel(choice: AddChoice, t: (key: string) => string): string {
  return `${t(typeLabelKey(choice.type))} · ${t(kGroupHeadings[choice.group])}`;
}

function Picker({
  host,
  choice,
  linked,
  onPicked,
  onCreate,
}: {
  host: AddHost;
  choice: AddChoice;
  linked: ReadonlySet<string>;
  onPicked(id: string): void;
  onCreate: (() => void) | null;
}) {
  const { t } = useTranslation();
  const [rows, setRows] = useState<ItemRow[] | null>(null);
  const [kin, setKin] = useState<NestingKin | null>(null);
  const [filter, setFilter] = useState("");
  const [error, setError] = useState<string | null>(null);
  useEffect(() => {
    let live = true;
    const selfNesting = choice.type === host.type;
    Promise.all([
      engineCall("items.list", { args: { p_types: [choice.type] } }),
      selfNesting ? itemCalls.nestingKin(host.id) : null,
    ]).then(
      ([listing, nextKin]) => {
        if (!live) return;
        setRows(listing.items.filter((row) => row.type === choice.type));
        setKin(nextKin);
      },
      (e) => live && setError(errorText(e, t)),
    );
    return () => {
      live = false;
    };
  }, [choice, host, t]);

  const shown = useMemo(() => {
    if (!rows) return [];
    const byId = new Map(rows.map((r) => [r.id, r]));
    const candidates: PickCandidate[] = rows.map((r) => ({ id: r.id, type: r.type, level: r.my_level ?? null }));
    const needle = filter.trim().toLocaleLowerCase();
    return pickable(candidates, host, choice, linked, kin)
      .map((c) => byId.get(c.id)!)
      .filter((r) => !needle || (r.title ?? "").toLocaleLowerCase().includes(needle));
  }, [rows, kin, filter, host, choice, linked]);

  return (
    <>
      <DialogContent>
        <TextField
          fullWidth
          size="small"
          margin="dense"
          value={filter}
          placeholder={t("ui.card.filter")}
          onChange={(e) => setFilter(e.target.value)}
        />
        {error && <Typography color="error">{error}</Typography>}
        {rows && !shown.length && <Typography color="text.secondary">{t("ui.card.nothingToLink")}</Typography>}
        <Box data-testid="picker-list">
          <ItemList rows={shown} mode="pick" onOpen={onPicked} />
        </Box>
      </DialogContent>
      {onCreate && (
        <DialogActions>
          <Button onClick={onCreate}>{t("ed.common.create")}</Button>
        </DialogActions>
      )}
    </>
  );
}

export function AddDialog({ host, choices, linked, onClose, onLinked }: AddDialogProps) {
  const { t } = useTranslation();
  const [choice, setChoice] = useState<AddChoice | null>(choices.length === 1 ? choices[0] : null);
  const [creating, setCreating] = useState(false);
  const [error, setError] = useState<string | null>(null);
  useBackCloses(true, onClose);

  const link = async (id: string) => {
    if (!choice) return;
    try {
      await itemCalls.link(linkArgs(choice, host.id, id));
      onLinked();
      onClose();
    } catch (e) {
      setError(t("misc.dnd.failed", { msg: errorText(e, t) }));
    }
  };

  const Form = choice ? itemTypeView(choice.type).createForm : null;
  const creatable = choice !== null && canCreate(choice.type);
  return (
    <Dialog open onClose={onClose} fullWidth maxWidth="sm">
      <DialogTitle>{choice ? choiceLabel(choice, t) : t("ui.card.addWhat")}</DialogTitle>
      {error && (
        <Typography color="error" sx={{ px: 3 }} role="alert">
          {error}
        </Typography>
      )}
      {!choice && (
        <DialogContent>
          <List dense>
            {choices.map((c, i) => (
              <ListItemButton key={i} onClick={() => setChoice(c)}>
                <ListItemText primary={choiceLabel(c, t)} />
              </ListItemButton>
            ))}
          </List>
        </DialogContent>
      )}
      {choice && !creating && (
        <Picker
          host={host}
          choice={choice}
          linked={linked}
          onPicked={(id) => void link(id)}
          onCreate={creatable ? () => setCreating(true) : null}
        />
      )}
      {choice && creating && (
        <Suspense fallback={null}>
          {Form ? (
            <Form hostId={host.id} onCreated={(id) => void link(id)} onCancel={() => setCreating(false)} />
          ) : (
            <GenericCreateForm
              type={choice.type}
              hostId={host.id}
              onCreated={(id) => void link(id)}
              onCancel={() => setCreating(false)}
            />
          )}
        </Suspense>
      )}
    </Dialog>
  );
}
