// The dialog of a drop of one item on another: "What to do?" with the operations the pair allows,
// each blocked with its reason when the link exists already, would close a nesting loop or the
// user's rights do not allow it.
import {
  Button,
  Dialog,
  DialogActions,
  DialogContent,
  DialogTitle,
  List,
  ListItemButton,
  ListItemText,
  Typography,
} from "@mui/material";
import { useEffect, useState } from "react";
import { useTranslation } from "react-i18next";
import { errorText } from "../foundation/errorText";
import { useBackCloses } from "../shell/useBackCloses";
import { itemCalls } from "./itemCalls";
import { dropChoices, type DropChoice, type DropEnd } from "./linkChoices";
import { renderLine } from "./textLine";

export interface DropLinkDialogProps {
  dropped: DropEnd;
  target: DropEnd;
  onClose(): void;
  onLinked(): void;
}

export function DropLinkDialog({ dropped, target, onClose, onLinked }: DropLinkDialogProps) {
  const { t } = useTranslation();
  const [choices, setChoices] = useState<DropChoice[] | null>(null);
  const [error, setError] = useState<string | null>(null);
  useBackCloses(true, onClose);
  useEffect(() => {
    let live = true;
    void itemCalls.linkState(dropped.id, target.id).then((state) => live && setChoices(dropChoices(dropped, target, state)));
    return () => {
      live = false;
    };
  }, [dropped, target]);

  const take = async (choice: DropChoice) => {
    try {
      await itemCalls.link({ p_from: choice.from.id, p_to: choice.to.id, p_kind: choice.kind });
      onLinked();
      onClose();
    } catch (e) {
      setError(t("misc.dnd.failed", { msg: errorText(e, t) }));
    }
  };

  return (
    <Dialog open onClose={onClose} fullWidth maxWidth="xs">
      <DialogTitle>{t("misc.dnd.whatToDo")}</DialogTitle>
      <DialogContent>
        {choices && !choices.length && <Typography>{t("misc.dnd.readOnlyBoth")}</Typography>}
        <List dense data-testid="drop-choices">
          {choices?.map((choice, i) => (
            <ListItemButton key={i} disabled={choice.blocked !== null} onClick={() => void take(choice)}>
              <ListItemText
                primary={`${t(choice.label)}: “${choice.from.title}” → “${choice.to.title}”`}
                secondary={choice.blocked ? renderLine(choice.blocked, t) : null}
              />
            </ListItemButton>
          ))}
        </List>
        {error && (
          <Typography color="error" role="alert">
            {error}
          </Typography>
        )}
      </DialogContent>
      <DialogActions>
        <Button onClick={onClose}>{t("common.cancel")}</Button>
      </DialogActions>
    </Dialog>
  );
}
