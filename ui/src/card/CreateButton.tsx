// The + of a section or the home page: one create choice opens its form at once, several open a
// chooser first. The form is the type's own, else the generic one; the new item's card opens.
import { Dialog, DialogContent, DialogTitle, IconButton, List, ListItemButton, ListItemText } from "@mui/material";
import { Suspense, useState } from "react";
import { useTranslation } from "react-i18next";
import { itemTypeView } from "../shell/itemTypes";
import { appNavigator } from "../shell/navigation";
import { useBackCloses } from "../shell/useBackCloses";
import { GenericCreateForm, kGenericCreatable } from "./CreateForm";
import { capitalised, sectionCreateChoices, type CreateChoice } from "./createChoices";

// Longest wait for the dialog's entry to go before the card opens anyway.
const kOverlayGoneMs = 1000;

const canCreate = (type: string) => itemTypeView(type).createForm !== null || kGenericCreatable.has(type);

function CreateDialog({ choices, onClose }: { choices: CreateChoice[]; onClose(): void }) {
  const { t } = useTranslation();
  const [choice, setChoice] = useState<CreateChoice | null>(choices.length === 1 ? choices[0] : null);
  useBackCloses(true, onClose);
  const label = (c: CreateChoice) => (c.capitalise ? capitalised(t(c.labelKey)) : t(c.labelKey));
  const created = (id: string) => {
    // The dialog's history entry goes first (a Back of its own); the card's entry follows it, so
    // that entry is not the one taken away.
    let done = false;
    const open = () => {
      if (done) return;
      done = true;
      void appNavigator().navigate(`/item/${encodeURIComponent(id)}`);
    };
    window.addEventListener("popstate", open, { once: true });
    window.setTimeout(open, kOverlayGoneMs);
    onClose();
  };
  const Form = choice ? itemTypeView(choice.type).createForm : null;
  return (
    <Dialog open onClose={onClose} fullWidth maxWidth="sm">
      <DialogTitle>{choice ? label(choice) : t("ui.card.addWhat")}</DialogTitle>
      {!choice && (
        <DialogContent>
          <List dense>
            {choices.map((c) => (
              <ListItemButton key={c.type} onClick={() => setChoice(c)}>
                <ListItemText primary={label(c)} />
              </ListItemButton>
            ))}
          </List>
        </DialogContent>
      )}
      {choice && (
        <Suspense fallback={null}>
          {Form ? (
            <Form hostId={null} onCreated={created} onCancel={onClose} />
          ) : (
            <GenericCreateForm type={choice.type} hostId={null} onCreated={created} onCancel={onClose} />
          )}
        </Suspense>
      )}
    </Dialog>
  );
}

export function CreateButton({ sections }: { sections: readonly string[] }) {
  const { t } = useTranslation();
  const [open, setOpen] = useState(false);
  const choices = sectionCreateChoices(sections, canCreate);
  if (!choices.length) return null;
  return (
    <>
      <IconButton aria-label={t("ui.card.add")} data-testid="section-add" onClick={() => setOpen(true)}>
        +
      </IconButton>
      {open && <CreateDialog choices={choices} onClose={() => setOpen(false)} />}
    </>
  );
}
