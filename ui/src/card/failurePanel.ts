// The lines a card shows for its item's failed outbox group: what did not reach the server, why,
// and which buttons the user gets.
import type { OutboxGroup, UserText } from "../bridge/engineApi";
import type { TextLine } from "./textLine";

const kFieldLabels = new Set([
  "title",
  "body",
  "status",
  "priority",
  "start_at",
  "due_at",
  "start_date",
  "due_date",
  "timezone",
  "rrule",
  "rows",
  "address",
  "address2",
  "city",
  "region",
  "postal",
  "country_code",
  "lat",
  "map_url",
  "starts_at",
  "ends_at",
  "location_text",
]);
const kFileFields = new Set(["storage_path", "mime", "size_bytes", "original_filename", "sha256"]);

/** The label key of a changed field: the point's two halves share one, a new file's fields another. */
function fieldLabel(field: string): string {
  if (field === "lng") return "misc.sync.field.lat";
  if (kFileFields.has(field)) return "misc.sync.field.file";
  return kFieldLabels.has(field) ? `misc.sync.field.${field}` : "misc.sync.field.other";
}

/** The labels of the changed fields, each once, in the order first met. */
export function changedFieldLabels(fields: readonly string[]): string[] {
  return [...new Set(fields.map(fieldLabel))];
}

export interface FailureLines {
  first: TextLine;
  /** The reason line; a tag-name clash is shown with the error text itself (`error`). */
  reason: TextLine | { error: { message: string; text?: UserText | null } };
  retryable: boolean;
}

export function failureLines(group: OutboxGroup): FailureLines {
  const personal = group.ops.find((op) => op.kind === "personal");
  let first: TextLine;
  if (personal) {
    first = { key: `misc.sync.failedAct.${personal.act}`, values: { count: String(personal.ids?.length ?? 0) } };
  } else if (group.created && group.sent === 0) {
    first = { key: "misc.sync.failedCreate", values: {} };
  } else {
    const fields = changedFieldLabels(group.changedFields).map((key) => ({ key }));
    first = { key: "misc.sync.failedCard", values: { fields } };
  }
  const message = group.message ?? "";
  const reason: FailureLines["reason"] = message.includes("TAG_EXISTS")
    ? { error: { message, text: group.text } }
    : { key: `misc.sync.reason.${group.reason ?? "other"}`, values: { message: group.detail ?? "" } };
  return { first, reason, retryable: group.retryable };
}
