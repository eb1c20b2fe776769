// The marks and the count of a menu entry, from the session summary and the outbox.
import type { SessionSummary, SummaryItem } from "../bridge/engineApi";
import { sectionTypes } from "../lists/sectionTypes";

export interface MenuMarks {
  /** Offers waiting. */
  pending: number;
  /** Items changed since the user looked (for the trash: entries not looked at). */
  changed: number;
  important: number;
  commented: number;
  /** Changes of this section failed to reach the server. */
  unsaved: boolean;
  /** Items in the section; null when counts are off or unknown. */
  count: number | null;
}

export interface MarkSettings {
  /** "nav.countInMenu" */
  counts: boolean;
  /** "nav.showChanged" */
  showChanged: boolean;
}

const loud = (items: SummaryItem[], types: string[]) => items.filter((i) => !i.quiet && types.includes(i.type)).length;

/** The marks of a section's entry (`section` a section type) or of the trash entry ("trash"). */
export function menuMarks(
  section: string,
  summary: SessionSummary | null,
  failedTypes: string[],
  settings: MarkSettings,
): MenuMarks {
  const badges = summary?.badges ?? {};
  if (section === "trash") {
    return {
      pending: 0,
      changed: settings.showChanged ? (badges.trash_unseen ?? 0) : 0,
      important: 0,
      commented: 0,
      unsaved: false,
      count: null,
    };
  }
  const types = sectionTypes(section);
  const counted = types.map((type) => badges[`count:${type}`]).filter((n): n is number => typeof n === "number");
  return {
    pending: badges[section] ?? 0,
    changed: summary && settings.showChanged ? loud(summary.changed, types) : 0,
    important: (badges[`important:${section}`] ?? 0) + (section === "task" ? (summary?.overdueTasks ?? 0) : 0),
    commented: summary ? loud(summary.commented, types) : 0,
    unsaved: types.some((type) => failedTypes.includes(type)),
    count: settings.counts && counted.length ? counted.reduce((a, b) => a + b, 0) : null,
  };
}
