// The relation rules the card's screens need while drawing: which kind of relation two item types
// take and in which direction, where a neighbour sits relative to its host, and whether the user's
// levels allow the link. The model holds the rules; the engine answers them for every pair of types
// (`relations.rules`), loaded once before the page draws, and these functions look pairs up.
import { engineCall } from "../bridge/bridgeClient";

/** What attaching an item of type A to one of type B makes (see `relations.rules`). */
export interface PairRule {
  kind: string;
  /** Which end is stored as `from_id`. */
  from: "a" | "b";
  /** The end the user must be able to edit. */
  editable: "a" | "b" | "either";
  /** How the A item shows among B's neighbours. */
  seen: { kind: string; dir: "in" | "out" };
}

export interface RelationRules {
  /** Collection types and the type of their members. */
  collections: Record<string, string>;
  pairs: Record<string, Record<string, PairRule | null>>;
}

let rules: RelationRules = { collections: {}, pairs: {} };

/** Takes the table the screens look up. */
export function setRelationRules(table: RelationRules): void {
  rules = table;
}

/** Asks the engine for the table; without an engine the page links nothing. */
export async function loadRelationRules(): Promise<void> {
  setRelationRules(await engineCall("relations.rules", {}));
}

export const isCollectionType = (type: string): boolean => type in rules.collections;

/** The collection type of a member type, or null when it has none. */
export function collectionOf(type: string): string | null {
  return Object.keys(rules.collections).find((c) => rules.collections[c] === type) ?? null;
}

/** The section family of a type: a collection belongs to its members' section. */
export const familyOf = (type: string): string => rules.collections[type] ?? type;

/** A relation between A (the item attached) and B (the item it is attached to). */
export interface PairRelation {
  kind: string;
  /** Which end is stored as `from_id`. */
  from: "a" | "b";
}

const ruleOf = (a: string, b: string): PairRule | null => rules.pairs[a]?.[b] ?? null;

/** The kind and stored direction two types take; null when they cannot be linked. */
export function pairRelation(a: string, b: string): PairRelation | null {
  const rule = ruleOf(a, b);
  return rule && { kind: rule.kind, from: rule.from };
}

/** A relation seen from a host: its kind and whether the host is `from_id` ("out"). */
export interface HostRelation {
  kind: string;
  dir: "in" | "out";
}

/** How a neighbour of `neighbourType` relates to a host of `hostType`; null when it cannot. */
export function neighbourRelation(hostType: string, neighbourType: string): HostRelation | null {
  return ruleOf(neighbourType, hostType)?.seen ?? null;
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

/** Whether A may be linked to B: the pair must take a kind, and the user must be able to edit the end the rule names. */
export function linkRefusal(a: LinkEnd, b: LinkEnd): LinkRefusal {
  const rule = ruleOf(a.type, b.type);
  if (!rule) return "pair";
  const allowed =
    rule.editable === "a" ? canEdit(a.level) : rule.editable === "b" ? canEdit(b.level) : canEdit(a.level) || canEdit(b.level);
  return allowed ? null : "rights";
}
