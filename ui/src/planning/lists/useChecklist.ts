// The checklist card's state: the rows as read, the edit buffer over them, edit mode, and saving
// through the card's version chain. A version conflict drops the buffer and reads the list again.
import { useCallback, useEffect, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import { engineCall } from "../../bridge/bridgeClient";
import { levelRank } from "../../card/relationRules";
import { SaveChain, saveFailureMessage } from "../../card/saveChain";
import { renderLine } from "../../card/textLine";
import { errorText } from "../../foundation/errorText";
import { showNotice } from "../../lists/notice";
import { unsavedGuard } from "../../shell/unsavedGuard";
import { addItem, type EditStep, type ListBuffer } from "./listEdits";
import { cleanRows, readRows, sameRows, type ListRow } from "./listRows";

export interface ChecklistData {
  rows: ListRow[];
  version: number;
  title: string;
  canEdit: boolean;
}

/** An edit: the next buffer, or a step that may carry a message. */
export type Edit = (buffer: ListBuffer) => ListBuffer | EditStep;

/** A failed save that lost to someone else's change: by its code or its text ("версия"). */
const isVersionConflict = (error: unknown, text: string) =>
  /STALE_VERSION|верси/i.test(`${error instanceof Error ? error.message : String(error)} ${text}`);

export function useChecklist(itemId: string, version: number) {
  const { t } = useTranslation();
  const [data, setData] = useState<ChecklistData | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [editing, setEditing] = useState(false);
  const [buffer, setBuffer] = useState<ListBuffer | null>(null);
  const [titleDraft, setTitleDraft] = useState<string | null>(null);
  const [keep, setKeep] = useState<ReadonlySet<string>>(new Set());
  const [saving, setSaving] = useState(false);
  const chain = useRef<SaveChain | null>(null);

  const load = useCallback(async () => {
    try {
      const [read, card] = await Promise.all([
        engineCall("items.rows", { id: itemId }),
        engineCall("items.card", { id: itemId }),
      ]);
      if (!read || !card) return setError(t("pg.entity.notFound"));
      const next = read.version ?? card.item.version;
      chain.current ??= new SaveChain(next);
      chain.current.adopt(next);
      setData({
        rows: readRows(read.rows),
        version: next,
        title: card.item.title ?? "",
        canEdit: (levelRank(card.my_level) ?? 3) >= 3,
      });
      setError(null);
    } catch (e) {
      setError(errorText(e, t));
    }
  }, [itemId, t]);

  const changed =
    (buffer !== null && data !== null && !sameRows(buffer.rows, data.rows)) ||
    (titleDraft !== null && titleDraft !== data?.title);
  const busy = useRef(false);
  busy.current = editing || changed;
  useEffect(() => {
    if (!busy.current) void load();
  }, [load, version]);
  useEffect(() => {
    const onFocus = () => {
      if (!busy.current) void load();
    };
    window.addEventListener("focus", onFocus);
    return () => window.removeEventListener("focus", onFocus);
  }, [load]);
  useEffect(() => (editing || changed ? unsavedGuard.markDirty("misc.unsaved.body") : undefined), [editing, changed]);
  // A save should not wait for a cold connection: keep it warm while edits are in progress. The
  // engine counts holders, so every "on" here is matched by one "off".
  const warm = editing || changed;
  useEffect(() => {
    if (!warm) return;
    const keepWarm = (on: boolean) => void engineCall("connection.keepWarm", { on }).catch(() => undefined);
    keepWarm(true);
    return () => keepWarm(false);
  }, [warm]);

  const reset = () => {
    setBuffer(null);
    setTitleDraft(null);
    setKeep(new Set());
    setEditing(false);
  };

  /** Applies an edit to the buffer, started from the rows as read when there is none. */
  const apply = (edit: Edit) => {
    if (!data) return;
    const from = buffer ?? { rows: data.rows, active: null };
    const out = edit(from);
    const step: EditStep = "buffer" in out ? out : { buffer: out };
    if (step.notice) showNotice(renderLine(step.notice, t));
    // Rows completed now stay in sight until the list is saved.
    const before = new Map(from.rows.map((r) => [r.id, r.done]));
    const completed = step.buffer.rows.filter((r) => r.done && before.get(r.id) === false).map((r) => r.id);
    if (completed.length) setKeep((k) => new Set([...k, ...completed]));
    setBuffer(step.buffer);
  };

  /** "Edit": an empty list gets one empty row, focused. */
  const startEdit = () => {
    if (!data) return;
    setTitleDraft((d) => d ?? data.title);
    setEditing(true);
    if (!buffer) apply((b) => (b.rows.length ? b : addItem(b, [])));
  };

  /** "Add item": edit mode with the focus on the first empty row of `shown`, else on a new one. */
  const editAt = (shown: readonly ListRow[]) => {
    if (!data) return;
    const step = addItem(buffer ?? { rows: data.rows, active: null }, shown);
    if (step.notice) return showNotice(renderLine(step.notice, t));
    setTitleDraft((d) => d ?? data.title);
    setEditing(true);
    apply(() => step);
  };

  /** Saves the edited rows, or `edited` (rows changed outside the buffer). */
  const save = async (edited?: readonly ListRow[]) => {
    if (!data) return;
    const rows = cleanRows(edited ?? buffer?.rows ?? data.rows);
    const title = titleDraft !== null && titleDraft !== data.title ? titleDraft.trim() || t("ed.common.untitled") : null;
    setSaving(true);
    try {
      const next = await chain.current!.run(
        (expected) =>
          engineCall("items.call", {
            fn: "set_list",
            args: { p_id: itemId, p_expected_version: expected, p_rows: rows, p_title: title },
          }) as Promise<number>,
      );
      setData({ ...data, rows, version: next, title: title ?? data.title });
      reset();
    } catch (e) {
      const message = saveFailureMessage(e, t);
      showNotice(message);
      if (isVersionConflict(e, message)) {
        reset();
        void load();
      }
    } finally {
      setSaving(false);
    }
  };

  return {
    data,
    error,
    editing,
    changed,
    saving,
    rows: buffer?.rows ?? data?.rows ?? [],
    active: buffer?.active ?? null,
    keep,
    titleDraft,
    setTitleDraft,
    apply,
    startEdit,
    editAt,
    save,
    /** "Done": saves a changed list, else just leaves edit mode. */
    done: () => (changed ? save() : reset()),
    cancel: reset,
  };
}

export type Checklist = ReturnType<typeof useChecklist>;
