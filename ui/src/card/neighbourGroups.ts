// How a card groups its item's neighbours: each row goes to the first group one of its edges
// matches, groups are shown in their display order, and every group also offers an empty slot for
// the section types that would land there but have no rows, so that such items can be added.
import type { Edge, ItemRow } from "../bridge/engineApi";
import { collectionOf, familyOf, neighbourRelation } from "./relationRules";

export type NeighbourGroupName =
  | "up"
  | "upPrivate"
  | "inText"
  | "attachedTo"
  | "down"
  | "downPrivate"
  | "textFiles"
  | "attachments"
  | "here"
  | "place"
  | "attendees"
  | "attends"
  | "participant"
  | "side";

/** The order in which a row's edges are matched. */
const kMatchOrder: readonly NeighbourGroupName[] = [
  "up",
  "upPrivate",
  "inText",
  "attachedTo",
  "down",
  "downPrivate",
  "textFiles",
  "attachments",
  "here",
  "place",
  "attendees",
  "attends",
  "participant",
  "side",
];

/** The order in which the card shows the groups. */
export const kDisplayOrder: readonly NeighbourGroupName[] = [
  "up",
  "upPrivate",
  "inText",
  "attachedTo",
  "attendees",
  "attends",
  "participant",
  "place",
  "here",
  "side",
  "down",
  "downPrivate",
  "textFiles",
  "attachments",
];

/** The section types a card can hold as neighbours, in section order. */
export const kNeighbourSections: readonly string[] = [
  "task",
  "event",
  "list",
  "note",
  "file",
  "project",
  "space",
  "place",
  "contact",
  "mail",
  "tag",
];

export function groupOfEdge(edge: Edge): NeighbourGroupName {
  const out = edge.dir === "out";
  switch (edge.kind) {
    case "belongs_to":
    case "anchored_to":
      return out ? "up" : "down";
    case "private_belongs_to":
      return out ? "upPrivate" : "downPrivate";
    case "embedded_in":
      return out ? "inText" : "textFiles";
    case "attached_to":
      return out ? "attachedTo" : "attachments";
    case "located_at":
      return out ? "place" : "here";
    case "attending":
      return out ? "attendees" : "attends";
    case "participant":
      return "participant";
    default:
      return "side";
  }
}

/** The group of a neighbourhood row: the first in match order that one of its edges falls into. */
export function groupOfRow(row: Pick<ItemRow, "edges" | "rel_kind" | "rel_dir">): NeighbourGroupName {
  const edges: Edge[] = row.edges?.length ? row.edges : row.rel_kind ? [{ kind: row.rel_kind, dir: row.rel_dir ?? "in" }] : [];
  let best = kMatchOrder.length - 1;
  for (const edge of edges) best = Math.min(best, kMatchOrder.indexOf(groupOfEdge(edge)));
  return kMatchOrder[best];
}

/** One section's rows within a group; `rows` is empty for an empty slot. */
export interface GroupSlot {
  /** The section type (a collection's rows sit in their members' section). */
  section: string;
  /** True when the slot holds the host's own family in the "up" group: labelled as its collection. */
  ownCollection: boolean;
  rows: ItemRow[];
}

export interface NeighbourGroup {
  name: NeighbourGroupName;
  slots: GroupSlot[];
}

export interface CardNeighbours {
  groups: NeighbourGroup[];
  /** Section types that fall into no group: shown after the panels. */
  apart: string[];
}

/** The groups a section type can fall into around a host of `hostType` (itself or its collection). */
function groupsOfSection(hostType: string, section: string): NeighbourGroupName[] {
  const types = [section, collectionOf(section)].filter((t): t is string => t !== null);
  const groups = new Set<NeighbourGroupName>();
  for (const type of types) {
    const rel = neighbourRelation(hostType, type);
    if (!rel) continue;
    groups.add(groupOfEdge(rel));
    // A type that nests within itself can also hold the host.
    if (type === hostType && rel.kind === "belongs_to") groups.add("up");
    if (type === hostType && rel.kind === "private_belongs_to") groups.add("upPrivate");
  }
  return [...groups];
}

/**
 * Splits a host's neighbourhood into its groups in display order. Within a group, slots follow
 * the section order. Tags of an item are shown beside its editor, so tag rows join the groups only
 * around a tag.
 */
export function cardNeighbours(hostType: string, rows: readonly ItemRow[]): CardNeighbours {
  const sections = kNeighbourSections.filter((s) => s !== "tag" || hostType === "tag");
  const byGroup = new Map<NeighbourGroupName, Map<string, ItemRow[]>>();
  const present = new Set<string>();
  for (const row of rows) {
    const section = familyOf(row.type);
    if (!sections.includes(section)) continue;
    const group = groupOfRow(row);
    const slots = byGroup.get(group) ?? new Map<string, ItemRow[]>();
    byGroup.set(group, slots);
    slots.set(section, [...(slots.get(section) ?? []), row]);
    present.add(section);
  }
  const placed = new Set<string>();
  const groups: NeighbourGroup[] = [];
  for (const name of kDisplayOrder) {
    const filled = byGroup.get(name) ?? new Map<string, ItemRow[]>();
    const slots: GroupSlot[] = [];
    for (const section of sections) {
      const rowsHere = filled.get(section);
      const empty = !present.has(section) && groupsOfSection(hostType, section).includes(name);
      if (!rowsHere && !empty) continue;
      placed.add(section);
      const ownCollection = name === "up" && section === familyOf(hostType) && collectionOf(section) !== null;
      slots.push({ section, ownCollection, rows: rowsHere ?? [] });
    }
    if (slots.length) groups.push({ name, slots });
  }
  return { groups, apart: sections.filter((s) => !placed.has(s)) };
}
