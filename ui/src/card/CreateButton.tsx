// The + of a section or the home page: one create choice opens its form at once, several open a
// chooser first. The form is the type's own, else the generic one; the new item's card opens.
import { IconButton } from "@mui/material";
import { useState } from "react";
import { useTranslation } from "react-i18next";
import { appNavigator } from "../shell/navigation";
import { canCreate, CreateChoiceDialog } from "./CreateChoiceDialog";
import { sectionCreateChoices, type CreateChoice } from "./createChoices";

// Longest wait for the dialog's entry to go before the card opens anyway.
const kOverlayGoneMs = 1000;

function CreateDialog({ choices, onClose }: { choices: CreateChoice[]; onClose(): void }) {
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
  return (
    <CreateChoiceDialog
      choices={choices}
      initial={choices.length === 1 ? choices[0] : null}
      titleKey="ui.card.addWhat"
      onCreated={created}
      onClose={onClose}
    />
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
