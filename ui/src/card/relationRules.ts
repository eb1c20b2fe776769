// The relation rules the card's screens need before they ask the engine anything: which kind of
// relation two item types take and in which direction, where a neighbour sits relative to its
// host, and whether the user's levels allow the link. The engine and the server apply the same
// rules (model/core relation_rules); these decide only what the screens offer.

/** Collection types and the type of their members. */
export const kCollectionMember: Readonly<Record<string, string>> = {
  folder: "file",
  note_folder: "note",
  list_folder: "list",
  mail_folder: "mail",
  contact_folder: "contact",
  chat_folder: "chat",
  place_folder: "place",
  event_folder: "event",
};

export const isCollectionType = (type: string): boolean => type in kCollectionMember;

/** The collection type of a member type, or null when it has none. */
export function collectionOf(type: string): string | null {
  return Object.keys(kCollectionMember).find((c) => kCollectionMember[c] === type) ?? null;
}

/** The section family of a type: a collection belongs to its members' section. */
export const familyOf = (type: string): string => kCollectionMember[type] ?? type;

/** A relation between A (the item attached) and B (the item it is attached to). */
export interface PairRelation {
  kind: string;
  /** Which end is stored as `from_id`. */
  from: "a" | "b";
}

const kSelfNesting = new Set(["project", "space", "task"]);
const isContainer = (type: string) => type === "project" || type === "space";

/** The kind and stored direction two types take; null when they cannot be linked. */
export function pairRelation(a: string, b: string): PairRelation | null {
  if (a === b) {
    if (kSelfNesting.has(a) || (isCollectionType(a) && a !== "event_folder")) return { kind: "belongs_to", from: "a" };
    if (a === "contact") return { kind: "private_belongs_to", from: "a" };
    return null;
  }
  if (a === "tag" || b === "tag") return { kind: "tagged", from: a === "tag" ? "b" : "a" };
  if (isCollectionType(a) || isCollectionType(b)) {
    const [c, x, cEnd, xEnd] = isCollectionType(a) ? ([a, b, "a", "b"] as const) : ([b, a, "b", "a"] as const);
    if (kCollectionMember[c] === x) return { kind: "belongs_to", from: xEnd };
    if (isCollectionType(x)) return null;
    if (isContainer(x) && c !== "contact_folder") return { kind: "belongs_to", from: cEnd };
    return { kind: "connected_to", from: "a" };
  }
  if (isContainer(a) || isContainer(b)) {
    if (isContainer(a) && isContainer(b)) return { kind: "belongs_to", from: a === "project" ? "a" : "b" };
    const [x, xEnd, cEnd] = isContainer(a) ? ([b, "b", "a"] as const) : ([a, "a", "b"] as const);
    if (x === "contact") return { kind: "connected_to", from: "a" };
    if (x === "place") return { kind: "located_at", from: cEnd };
    return { kind: "belongs_to", from: xEnd };
  }
  const placed = new Set(["task", "event", "contact"]);
  if (a === "place" && placed.has(b)) return { kind: "located_at", from: "b" };
  if (b === "place" && placed.has(a)) return { kind: "located_at", from: "a" };
  if (a === "contact" && b === "event") return { kind: "attending", from: "b" };
  if (a === "event" && b === "contact") return { kind: "attending", from: "a" };
  return { kind: "connected_to", from: "a" };
}

/** A relation seen from a host: its kind and whether the host is `from_id` ("out"). */
export interface HostRelation {
  kind: string;
  dir: "in" | "out";
}

/** How a neighbour of `neighbourType` relates to a host of `hostType`; null when it cannot. */
export function neighbourRelation(hostType: string, neighbourType: string): HostRelation | null {
  const rel = pairRelation(neighbourType, hostType);
  if (!rel) return null;
  if (rel.kind === "connected_to" || rel.kind === "tagged") return { kind: rel.kind, dir: "in" };
  return { kind: rel.kind, dir: rel.from === "a" ? "in" : "out" };
}

const kRank: Readonly<Record<string, number>> = { none: 0, reader: 1, commenter: 2, editor: 3, owner: 4 };

/** The rank of a level; unknown levels (null) have none. */
export const levelRank = (level: string | null | undefined): number | null => (level == null ? null : (kRank[level] ?? 0));

/** An end the client does not know the level of counts as editable: the Backend decides. */
const canEdit = (level: string | null | undefined) => (levelRank(level) ?? kRank.editor) >= kRank.editor;

/** A link between two items, each with its type and the user's level on it (null: unknown). */
export interface LinkEnd {
  type: string;
  level: string | null | undefined;
}

export type LinkRefusal = "pair" | "rights" | null;

/**
 * Whether A may be linked to B: the pair must take a kind, and the user must be able to edit the
 * container of a nesting, or at least one end of any other link.
 */
export function linkRefusal(a: LinkEnd, b: LinkEnd): LinkRefusal {
  const rel = pairRelation(a.type, b.type);
  if (!rel) return "pair";
  if (rel.kind === "belongs_to" || rel.kind === "private_belongs_to") {
    const container = rel.from === "a" ? b : a;
    return canEdit(container.level) ? null : "rights";
  }
  return canEdit(a.level) || canEdit(b.level) ? null : "rights";
}
