// What checking a new link says, line by line: whether it looks like the same calendar, the
// comments that would go with the old events, and the calendar's own name.
import type { TFunction } from "i18next";
import type { FeedPreview } from "./feedCalls";
import { feedErrorText } from "./feedTexts";

export interface PreviewLine {
  text: string;
  severity: "success" | "error";
}

/** The lines of a check's answer; a failed check is one error line. */
export function previewLines(preview: FeedPreview, t: TFunction): PreviewLine[] {
  if (!preview.ok) return [checkFailedLine(feedErrorText(preview.error ?? "", t), t)];
  const severity = preview.same ? "success" : "error";
  const values = { matched: preview.matched, old: preview.old_total };
  const lines: PreviewLine[] = [
    { text: t(preview.same ? "sec.events.feed.sameCal" : "sec.events.feed.otherCal", values), severity },
  ];
  if (preview.comments_lost > 0)
    lines.push({ text: t("sec.events.feed.commentsLost", { count: preview.comments_lost }), severity });
  if (preview.name !== undefined && preview.name !== null)
    lines.push({ text: t("sec.events.feed.calName", { name: preview.name }), severity });
  return lines;
}

/** A check that could not be made: the fetcher's reason, or the failure of the call itself. */
export const checkFailedLine = (why: string, t: TFunction): PreviewLine => ({
  text: t("sec.events.feed.checkFailed", { why }),
  severity: "error",
});
