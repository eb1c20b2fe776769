// The order and the change notes of the documents the user still has to accept.
import type { LegalNeed } from "../bridge/engineApi";

/** Terms before privacy, whatever order the status lists them in. */
export function orderDocuments(needed: LegalNeed[]): LegalNeed[] {
  return [...needed].sort((a, b) => (a.kind === b.kind ? 0 : a.kind === "terms" ? -1 : 1));
}

export function changeText(doc: LegalNeed, lang: string): string | null {
  if (doc.first || !doc.changes) return null;
  return doc.changes[lang] ?? doc.changes.en ?? null;
}
