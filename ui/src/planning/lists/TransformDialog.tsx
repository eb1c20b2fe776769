// "Transform into": a checklist row becomes a new item of the chosen type, created with that
// type's form prefilled with the row's text and linked to the checklist; "Complete the checklist
// item" (on at first) then marks the row done.
import { Checkbox, FormControlLabel } from "@mui/material";
import { useState } from "react";
import { useTranslation } from "react-i18next";
import { canCreate, CreateChoiceDialog } from "../../card/CreateChoiceDialog";
import { itemCalls } from "../../card/itemCalls";
import { errorText } from "../../foundation/errorText";
import { usePrefsState } from "../../foundation/prefs";
import { showNotice } from "../../lists/notice";
import { menuSections } from "../../shell/menuSections";
import type { ListRow } from "./listRows";
import { transformChoices, transformLink } from "./transformChoices";

export interface TransformDialogProps {
  listId: string;
  row: ListRow;
  onClose(): void;
  /** The new item exists (linked or not); `finish`: the row is to be marked done. */
  onCreated(finish: boolean): void;
}

export function TransformDialog({ listId, row, onClose, onCreated }: TransformDialogProps) {
  const { t } = useTranslation();
  const { data } = usePrefsState();
  const [finish, setFinish] = useState(true);
  const choices = transformChoices(menuSections(data["sections.order"], data["sections.off"]), canCreate);

  const created = async (id: string, type: string) => {
    const link = transformLink(type, id, listId);
    try {
      if (link) await itemCalls.link(link);
    } catch (e) {
      showNotice(t("ed.list.createdNotLinked", { err: errorText(e, t) }));
    }
    onCreated(finish);
    onClose();
  };

  return (
    <CreateChoiceDialog
      choices={choices}
      initial={null}
      titleKey="ed.list.transform"
      initialTitle={row.text}
      onCreated={(id, type) => void created(id, type)}
      onClose={onClose}
    >
      <FormControlLabel
        control={<Checkbox checked={finish} onChange={(e) => setFinish(e.target.checked)} />}
        label={t("ed.list.finishRow")}
      />
    </CreateChoiceDialog>
  );
}
