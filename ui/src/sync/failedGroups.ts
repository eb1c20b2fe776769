// What the top-bar indicator and the bottom message say about the outbox's failed groups.
import type { TFunction } from "i18next";
import type { OutboxGroup } from "../bridge/engineApi";

/** The item a group's "Open" shows: a relation's from item, a comment's anchor, else the item itself. */
export function groupItemId(group: OutboxGroup): string | null {
  if (group.id.startsWith("rel:")) return group.id.slice(4).split("|")[0] || null;
  if (group.id.startsWith("msg:")) return group.msg?.anchor ?? null;
  if (group.id.startsWith("act:")) return null;
  return group.id;
}

/** "Couldn't save “title”" for one failed group, "Couldn't save: n" for more. */
export function failedText(failed: OutboxGroup[], t: TFunction): string {
  if (failed.length === 1) return t("misc.sync.failedOne", { title: failed[0].title?.trim() || "…" });
  return t("misc.sync.failedMany", { count: failed.length });
}

/** Identifies the set of failed groups: the bottom message comes back whenever it changes. */
export const failedSetKey = (failed: OutboxGroup[]) =>
  failed
    .map((g) => g.id)
    .sort()
    .join("\n");

/** The buttons of the bottom message: one failed group can be retried (when its reason allows) or discarded; more are opened. */
export function messageButtons(failed: OutboxGroup[]): { retry: boolean; discard: boolean; open: boolean } {
  if (failed.length === 1) return { retry: failed[0].retryable, discard: true, open: false };
  return { retry: false, discard: false, open: failed.some((g) => groupItemId(g) !== null) };
}
