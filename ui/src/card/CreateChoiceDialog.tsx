// Creating one item in a dialog: the user picks a type among the choices (unless one is taken at
// once), then fills in that type's own create form, else the generic one.
import { Dialog, DialogContent, DialogTitle, List, ListItemButton, ListItemText } from "@mui/material";
import { Suspense, useState, type ReactNode } from "react";
import { useTranslation } from "react-i18next";
import { itemTypeView } from "../shell/itemTypes";
import { useBackCloses } from "../shell/useBackCloses";
import { GenericCreateForm, kGenericCreatable } from "./CreateForm";
import { capitalised, type CreateChoice } from "./createChoices";

/** Whether a type can be created here: it has a form of its own or the generic one serves it. */
export const canCreate = (type: string) => itemTypeView(type).createForm !== null || kGenericCreatable.has(type);

export interface CreateChoiceDialogProps {
  choices: CreateChoice[];
  /** The choice taken at once (the form opens without the list), or null. */
  initial: CreateChoice | null;
  /** The dialog's title while the user chooses. */
  titleKey: string;
  /** Prefills the form's title. */
  initialTitle?: string;
  /** Drawn under the choices. */
  children?: ReactNode;
  /** `type`: the type chosen. */
  onCreated(id: string, type: string): void;
  onClose(): void;
}

export function CreateChoiceDialog(props: CreateChoiceDialogProps) {
  const { choices, initial, titleKey, initialTitle, children, onCreated, onClose } = props;
  const { t } = useTranslation();
  const [choice, setChoice] = useState<CreateChoice | null>(initial);
  useBackCloses(true, onClose);
  const label = (c: CreateChoice) => (c.capitalise ? capitalised(t(c.labelKey)) : t(c.labelKey));
  const Form = choice ? itemTypeView(choice.type).createForm : null;
  const created = (id: string) => onCreated(id, choice!.type);
  return (
    <Dialog open onClose={onClose} fullWidth maxWidth="sm">
      <DialogTitle>{choice ? label(choice) : t(titleKey)}</DialogTitle>
      {!choice && (
        <DialogContent>
          <List dense>
            {choices.map((c) => (
              <ListItemButton key={c.type} onClick={() => setChoice(c)}>
                <ListItemText primary={label(c)} />
              </ListItemButton>
            ))}
          </List>
          {children}
        </DialogContent>
      )}
      {choice && (
        <Suspense fallback={null}>
          {Form ? (
            <Form hostId={null} initialTitle={initialTitle} onCreated={created} onCancel={onClose} />
          ) : (
            <GenericCreateForm
              type={choice.type}
              hostId={null}
              initialTitle={initialTitle}
              onCreated={created}
              onCancel={onClose}
            />
          )}
        </Suspense>
      )}
    </Dialog>
  );
}
