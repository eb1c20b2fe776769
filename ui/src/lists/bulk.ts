// Bulk actions of the trash and hidden pages: one call per item, in order, collecting failures;
// the result is one message.
import type { TFunction } from "i18next";
import { errorText } from "../foundation/errorText";
import { tk } from "../foundation/i18n/textKey";

export type BulkAction = "restore" | "purge" | "unhide" | "trash";

export const kBulkCall: Record<BulkAction, string> = {
  restore: "restore_items",
  purge: "purge_items",
  unhide: "unhide_apply",
  trash: "trash_items",
};

const kDoneText: Record<BulkAction, string> = {
  restore: tk("pg.trash.restoredN"),
  purge: tk("pg.trash.purgedN"),
  unhide: tk("pg.hidden.unhiddenN"),
  trash: tk("ui.bulk.trashDone"),
};

export interface BulkResult {
  done: string[];
  failures: unknown[];
}

export async function runBulk(ids: string[], call: (id: string) => Promise<unknown>): Promise<BulkResult> {
  const result: BulkResult = { done: [], failures: [] };
  for (const id of ids) {
    try {
      await call(id);
      result.done.push(id);
    } catch (error) {
      result.failures.push(error);
    }
  }
  return result;
}

/** "Failed: n. <first failure>" when anything failed, else the action's count of done items. */
export function bulkMessage(action: BulkAction, result: BulkResult, t: TFunction): string {
  if (result.failures.length)
    return t("ui.bulk.failed", { count: result.failures.length, err: errorText(result.failures[0], t) });
  return t(kDoneText[action], { count: result.done.length });
}
