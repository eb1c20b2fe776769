// The occurrence menu opened from a list row or a grid entry, which know the meeting only by its
// key: the event's card answer gives the meeting and the first rule's day the menu needs.
import { useEffect, useState } from "react";
import { useTranslation } from "react-i18next";
import { engineCall } from "../../bridge/bridgeClient";
import { errorText } from "../../foundation/errorText";
import { showNotice } from "../../lists/notice";
import type { Occurrence } from "./eventsApi";
import { OccurrenceMenu } from "./OccurrenceMenu";

export interface EntryMenuTarget {
  anchor: HTMLElement;
  eventId: string;
  occKey: string;
}

export function EntryMenu({ target, onClose }: { target: EntryMenuTarget; onClose(): void }) {
  const { t } = useTranslation();
  const [found, setFound] = useState<{ occurrence: Occurrence; firstRuleDay: string | null } | null>(null);
  useEffect(() => {
    let live = true;
    engineCall("events.card", { id: target.eventId }).then(
      (card) => {
        if (!live) return;
        const occurrence = card.occurrences.find((o) => o.occKey === target.occKey);
        if (occurrence) setFound({ occurrence, firstRuleDay: card.firstRuleDay });
        else onClose();
      },
      (e: unknown) => {
        if (live) onClose();
        showNotice(errorText(e, t));
      },
    );
    return () => {
      live = false;
    };
  }, [target, onClose, t]);
  if (!found) return null;
  return (
    <OccurrenceMenu
      anchor={target.anchor}
      eventId={target.eventId}
      occurrence={found.occurrence}
      firstRuleDay={found.firstRuleDay}
      onClose={onClose}
    />
  );
}
