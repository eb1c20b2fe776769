// The card editor of a task or an event: reads the item's form, holds the user's draft, saves it
// through the card's version chain and keeps the breadcrumbs and the unsaved-changes guard in step.
import { useCallback, useEffect, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import { SaveChain, saveFailureMessage } from "../card/saveChain";
import { errorText } from "../foundation/errorText";
import { showNotice } from "../lists/notice";
import type { EditorProps } from "../shell/itemTypes";
import { unsavedGuard } from "../shell/unsavedGuard";
import type { PlanningKind, PlanningSaveOutcome } from "./planningKind";

export interface PlanningEditor<F, D> {
  /** Null until the first read succeeds. */
  form: F | null;
  draft: D | null;
  setDraft(draft: D): void;
  /** The last read's failure, null after a good read. */
  error: string | null;
  saving: boolean;
  /** True when the draft differs from the form read. */
  dirty: boolean;
  /** Saves the draft; a failure is shown as a notice. */
  save(): Promise<void>;
  /** Puts the form read back into the draft. */
  cancel(): void;
  /** Reads the form again (after a change the editor did not make itself). */
  reload(): void;
}

export function usePlanningEditor<F, D extends { title: string }>(
  kind: PlanningKind<F, D>,
  { itemId, version, onLiveTitle }: Pick<EditorProps, "itemId" | "version" | "onLiveTitle">,
): PlanningEditor<F, D> {
  const { t } = useTranslation();
  const [form, setForm] = useState<F | null>(null);
  const [draft, setDraft] = useState<D | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [saving, setSaving] = useState(false);
  const chain = useRef<SaveChain | null>(null);
  const shown = useRef<F | null>(null);

  // Reads the form. Input typed while the read was under way stays: what the user started from
  // is the draft saved (`sent`) after a save, the form on screen otherwise.
  const load = useCallback(
    async (sent?: D) => {
      try {
        const next = await kind.readForm(itemId);
        const nextVersion = kind.versionOf(next);
        const startedFrom = sent ?? (shown.current && kind.draftOf(shown.current));
        chain.current ??= new SaveChain(nextVersion);
        chain.current.adopt(nextVersion);
        shown.current = next;
        setForm(next);
        setDraft((current) => (current && startedFrom && !kind.sameDraft(current, startedFrom) ? current : kind.draftOf(next)));
        setError(null);
      } catch (e) {
        setError(errorText(e, t));
      }
    },
    [kind, itemId, t],
  );
  const dirty = form !== null && draft !== null && !kind.sameDraft(draft, kind.draftOf(form));
  // A new version of the card (another screen changed the item, the refresh arrows were pressed)
  // is read again unless the user is editing: their input stays.
  const editing = useRef(dirty);
  editing.current = dirty;
  useEffect(() => {
    if (!editing.current || chain.current === null) void load();
  }, [load, version]);
  useEffect(() => (dirty ? unsavedGuard.markDirty("misc.unsaved.body") : undefined), [dirty]);
  // The breadcrumbs follow the title while it is being changed.
  const typedTitle = draft && form && draft.title !== kind.draftOf(form).title ? draft.title : null;
  useEffect(() => {
    onLiveTitle(typedTitle);
  }, [onLiveTitle, typedTitle]);
  useEffect(() => () => onLiveTitle(null), [onLiveTitle]);

  const save = async () => {
    if (!form || !draft) return;
    setSaving(true);
    const sent = draft;
    let outcome: PlanningSaveOutcome = { saved: false };
    try {
      await chain.current!.run(async (at) => {
        outcome = await kind.save(itemId, form, sent, t("ed.common.untitled"), at);
        return outcome.saved ? outcome.version : at;
      });
      if (outcome.saved) await load(sent);
    } catch (e) {
      showNotice(saveFailureMessage(e, t));
    } finally {
      setSaving(false);
    }
  };

  return {
    form,
    draft,
    setDraft,
    error,
    saving,
    dirty,
    save,
    cancel: () => {
      if (form) setDraft(kind.draftOf(form));
    },
    reload: () => void load(),
  };
}
