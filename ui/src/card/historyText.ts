// The line a history row shows, as a text key with its values, and what tapping it opens.
import type { TextLine, TextValue } from "./textLine";

/** A row of the `history` procedure. */
export interface HistoryRow {
  item_id: string;
  item_title?: string | null;
  item_type?: string | null;
  at: string;
  what: string;
  detail?: { status?: string | null; by_name?: string | null; text?: string | null } | null;
  rel_kind?: string | null;
  rel_dir?: "in" | "out" | null;
  other_id?: string | null;
  other_title?: string | null;
  other_type?: string | null;
  other_trashed?: boolean | null;
  level?: string | null;
  who_id?: string | null;
  who_name?: string | null;
}

export interface HistoryLine {
  /** The main line, and for an edit that changed the status, its second part. */
  parts: TextLine[];
  /** Where tapping the row leads: the other item of a link, the user of an access change. */
  opens: { item: string } | { user: string } | null;
  /** The other item of a link is in the trash. */
  inTrash: boolean;
}

function linkForm(kind: string | null | undefined, dir: string | null | undefined): string {
  const form =
    kind === "belongs_to" || kind === "private_belongs_to"
      ? "belongs"
      : kind === "tagged"
        ? "tag"
        : kind === "embedded_in"
          ? "embed"
          : "other";
  if (form === "other") return form;
  return form + (dir === "out" ? "Out" : "In");
}

function otherName(row: HistoryRow): TextValue {
  if (row.other_title) return row.other_title;
  if (row.other_type) return { key: `misc.typeName.${row.other_type}` };
  return "—";
}

const level = (row: HistoryRow): TextValue => ({ key: `misc.level.${row.level ?? "reader"}` });

// `what` values whose text has a variant naming who acted ("… · by {{by}}" or "… by {{by}}").
const kByVariants: Readonly<Record<string, string>> = {
  access_offered: "accessOffered",
  offer_revoked: "offerRevoked",
  owner_offered: "ownerOffered",
  owner_offer_withdrawn: "ownerOfferWithdrawn",
};

const kPlain: Readonly<Record<string, string>> = {
  created: "created",
  file_replaced: "fileReplaced",
  owner_joined: "ownerJoined",
  owner_left: "ownerLeft",
  access_lost: "accessLost",
  access_declined: "accessDeclined",
  owner_declined: "ownerDeclined",
};

const kAccessWhats = new Set([
  "owner_joined",
  "owner_left",
  "access_gained",
  "access_lost",
  "access_offered",
  "offer_revoked",
  "access_declined",
  "owner_offered",
  "owner_declined",
  "owner_offer_withdrawn",
]);

function mainLine(row: HistoryRow): TextLine[] {
  const k = (name: string, values: Record<string, TextValue> = {}): TextLine => ({ key: `sec.history.${name}`, values });
  const by = row.detail?.by_name;
  switch (row.what) {
    case "updated":
      return row.detail?.status ? [k("updated"), k("updatedStatus", { status: row.detail.status })] : [k("updated")];
    case "linked":
      return [k(`link.${linkForm(row.rel_kind, row.rel_dir)}`, { name: otherName(row) })];
    case "unlinked":
      return [k(`unlink.${linkForm(row.rel_kind, row.rel_dir)}`, { name: otherName(row) })];
    case "access_gained":
      return [k("accessGained", { level: level(row) })];
    case "commented":
      return [k("commented", { text: row.detail?.text ?? "" })];
  }
  const variant = kByVariants[row.what];
  if (variant) return [by ? k(`${variant}By`, { level: level(row), by }) : k(variant, { level: level(row) })];
  return [k(kPlain[row.what] ?? "updated")];
}

export function historyLine(row: HistoryRow): HistoryLine {
  const isLink = row.what === "linked" || row.what === "unlinked";
  const opens =
    isLink && row.other_id ? { item: row.other_id } : kAccessWhats.has(row.what) && row.who_id ? { user: row.who_id } : null;
  return { parts: mainLine(row), opens, inTrash: isLink && row.other_trashed === true };
}
