// The menu of one meeting of a series: restore it, edit or cancel it, or this and the following
// ones. Failures are told in the bottom message.
import { Menu, MenuItem } from "@mui/material";
import { useTranslation } from "react-i18next";
import { errorText } from "../../foundation/errorText";
import { tk } from "../../foundation/i18n/textKey";
import { showNotice } from "../../lists/notice";
import { occurrenceActions, runOccurrenceAction, type OccurrenceAction } from "./eventActions";
import type { Occurrence } from "./eventsApi";

const kActionText: Record<OccurrenceAction, string> = {
  restore: tk("sec.events.occRestore"),
  edit: tk("sec.events.occEdit"),
  editFollowing: tk("sec.events.occEditFollowing"),
  cancel: tk("sec.events.occCancel"),
  cancelFollowing: tk("sec.events.occCancelFollowing"),
};

export interface OccurrenceMenuProps {
  anchor: HTMLElement;
  eventId: string;
  occurrence: Occurrence;
  firstRuleDay: string | null;
  onClose(): void;
  /** After a change was sent. */
  onChanged?(): void;
}

export function OccurrenceMenu({ anchor, eventId, occurrence, firstRuleDay, onClose, onChanged }: OccurrenceMenuProps) {
  const { t } = useTranslation();
  const choose = (action: OccurrenceAction) => {
    onClose();
    runOccurrenceAction(eventId, occurrence, action).then(
      (done) => done && onChanged?.(),
      (e: unknown) => showNotice(errorText(e, t)),
    );
  };
  return (
    <Menu open anchorEl={anchor} onClose={onClose} data-testid="occurrence-menu">
      {occurrenceActions(occurrence, firstRuleDay).map((action) => (
        <MenuItem key={action} onClick={() => choose(action)}>
          {t(kActionText[action])}
        </MenuItem>
      ))}
    </Menu>
  );
}
