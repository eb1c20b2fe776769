// What the shared task and event screens need to know of an item type: how its form is read, how
// a draft is made from it and compared, and how a draft is saved (questions on the way included).

/** A save's end: saved with the id and new version, or given up in one of the engine's questions. */
export type PlanningSaveOutcome = { saved: true; id: string; version: number } | { saved: false };

export interface PlanningKind<F, D extends { title: string }> {
  /** The item's form, or the defaults of a new item when `id` is null. */
  readForm(id: string | null): Promise<F>;
  /** The stored version of a form read for an existing item. */
  versionOf(form: F): number;
  draftOf(form: F): D;
  /** True when saving `draft` would change nothing `loaded` holds. */
  sameDraft(draft: D, loaded: D): boolean;
  /** Saves `draft` over `base`; `version` is the chain's for a stored item, absent for a new one. */
  save(id: string | null, base: F, draft: D, untitled: string, version?: number): Promise<PlanningSaveOutcome>;
}
