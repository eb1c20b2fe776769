// "Transform into": a checklist row becomes a new item of the chosen type, created with that
// type's form prefilled with the row's text and linked to the checklist; "Complete the checklist
// item" (on at first) then marks the row done.
import {
  Checkbox,
  Dialog,
  DialogContent,
  DialogTitle,
  FormControlLabel,
  List,
  ListItemButton,
  ListItemText,
} from "@mui/material";
import { Suspense, useState } from "react";
import { useTranslation } from "react-i18next";
import { GenericCreateForm, kGenericCreatable } from "../../card/CreateForm";
import { capitalised, type CreateChoice } from "../../card/createChoices";
import { itemCalls } from "../../card/itemCalls";
import { errorText } from "../../foundation/errorText";
import { usePrefsState } from "../../foundation/prefs";
import { showNotice } from "../../lists/notice";
import { itemTypeView } from "../../shell/itemTypes";
import { menuSections } from "../../shell/menuSections";
import { useBackCloses } from "../../shell/useBackCloses";
import type { ListRow } from "./listRows";
import { transformChoices, transformLink } from "./transformChoices";

const canCreate = (type: string) => itemTypeView(type).createForm !== null || kGenericCreatable.has(type);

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
  const [choice, setChoice] = useState<CreateChoice | null>(null);
  const [finish, setFinish] = useState(true);
  useBackCloses(true, onClose);
  const choices = transformChoices(menuSections(data["sections.order"], data["sections.off"]), canCreate);
  const label = (c: CreateChoice) => (c.capitalise ? capitalised(t(c.labelKey)) : t(c.labelKey));

  const created = async (id: string) => {
    const link = transformLink(choice!.type, id, listId);
    try {
      if (link) await itemCalls.link(link);
    } catch (e) {
      showNotice(t("ed.list.createdNotLinked", { err: errorText(e, t) }));
    }
    onCreated(finish);
    onClose();
  };

  const Form = choice ? itemTypeView(choice.type).createForm : null;
  return (
    <Dialog open onClose={onClose} fullWidth maxWidth="sm">
      <DialogTitle>{choice ? label(choice) : t("ed.list.transform")}</DialogTitle>
      {!choice && (
        <DialogContent>
          <List dense>
            {choices.map((c) => (
              <ListItemButton key={c.type} onClick={() => setChoice(c)}>
                <ListItemText primary={label(c)} />
              </ListItemButton>
            ))}
          </List>
          <FormControlLabel
            control={<Checkbox checked={finish} onChange={(e) => setFinish(e.target.checked)} />}
            label={t("ed.list.finishRow")}
          />
        </DialogContent>
      )}
      {choice && (
        <Suspense fallback={null}>
          {Form ? (
            <Form hostId={null} initialTitle={row.text} onCreated={(id) => void created(id)} onCancel={onClose} />
          ) : (
            <GenericCreateForm
              type={choice.type}
              hostId={null}
              initialTitle={row.text}
              onCreated={(id) => void created(id)}
              onCancel={onClose}
            />
          )}
        </Suspense>
      )}
    </Dialog>
  );
}
