// The ways to link items that the card offers: the add choices of a card (link an existing item of
// each section type, or a collection of it, or nest the host itself into another item of its
// type), the operations a drop of one item on another offers with the reasons that block them,
// and the candidates a picker leaves out.
import { groupOfEdge, kNeighbourSections, type NeighbourGroupName } from "./neighbourGroups";
import { collectionOf, linkRefusal, neighbourRelation, pairRelation, type LinkEnd } from "./relationRules";
import type { TextLine } from "./textLine";

/** One add choice of a card: pick an item of `type` and link it with the host. */
export interface AddChoice {
  /** The type of the item picked (a section type or its collection type). */
  type: string;
  kind: string;
  /** "down": the picked item is stored as `from_id`; "up": the host is. */
  hostIs: "from" | "to";
  group: NeighbourGroupName;
}

const kNesting = new Set(["belongs_to", "private_belongs_to"]);

function choiceFor(hostType: string, type: string): AddChoice | null {
  const rel = neighbourRelation(hostType, type);
  if (!rel) return null;
  const hostIs =
    rel.kind === "connected_to" || rel.kind === "tagged" ? hostFromOf(hostType, type) : rel.dir === "out" ? "from" : "to";
  return { type, kind: rel.kind, hostIs, group: groupOfEdge(rel) };
}

// For the two-way kinds the stored direction still follows the pair rule.
function hostFromOf(hostType: string, type: string): "from" | "to" {
  return pairRelation(type, hostType)?.from === "b" ? "from" : "to";
}

/**
 * The add choices of a card whose host has `hostType`, in section order. Tags are offered only on a
 * tag's own page; a type that nests within itself also offers nesting the host into another item
 * of its type.
 */
export function cardAddChoices(hostType: string, opts: { tagPage: boolean }): AddChoice[] {
  const choices: AddChoice[] = [];
  for (const section of kNeighbourSections) {
    if (section === "tag" && !opts.tagPage) continue;
    const own = choiceFor(hostType, section);
    if (own) choices.push(own);
    const coll = collectionOf(section);
    const collChoice = coll ? choiceFor(hostType, coll) : null;
    if (collChoice && (!own || collChoice.kind !== own.kind || collChoice.hostIs !== own.hostIs)) choices.push(collChoice);
    if (section === hostType && own && kNesting.has(own.kind)) {
      choices.push({ ...own, hostIs: "from", group: own.kind === "belongs_to" ? "up" : "upPrivate" });
    }
  }
  return choices;
}

/** The `link` arguments of a choice between the host and the item picked. */
export function linkArgs(choice: AddChoice, hostId: string, pickedId: string) {
  const [from, to] = choice.hostIs === "from" ? [hostId, pickedId] : [pickedId, hostId];
  return { p_from: from, p_to: to, p_kind: choice.kind };
}

/** What `nesting_kin` answers for an item: every item it is nested in and nested below. */
export interface NestingKin {
  anc: string[];
  desc: string[];
}

export interface PickCandidate extends LinkEnd {
  id: string;
}

/**
 * The candidates a picker leaves in: not the host, not what is already linked, nothing that would
 * close a nesting loop (known from the host's `kin`), nothing the user's rights do not allow.
 */
export function pickable(
  candidates: readonly PickCandidate[],
  host: PickCandidate,
  choice: AddChoice,
  linked: ReadonlySet<string>,
  kin: NestingKin | null,
): PickCandidate[] {
  const loop = new Set<string>();
  if (kin && kNesting.has(choice.kind) && choice.type === host.type) {
    (choice.hostIs === "from" ? kin.desc : kin.anc).forEach((id) => loop.add(id));
  }
  return candidates.filter((c) => {
    if (c.id === host.id || linked.has(c.id) || loop.has(c.id)) return false;
    const [a, b] = choice.hostIs === "from" ? [host, c] : [c, host];
    return linkRefusal(a, b) === null;
  });
}

/** An item in a drop: its id, type, title and the user's level on it. */
export interface DropEnd extends LinkEnd {
  id: string;
  title: string;
}

/** What `link_state` answers for a pair: the relations between them and which nesting would loop. */
export interface LinkState {
  edges: { kind: string; from: string; to: string }[];
  cycle_ab: boolean;
  cycle_ba: boolean;
}

export interface DropChoice {
  label: string;
  from: DropEnd;
  to: DropEnd;
  kind: string;
  /** Why the choice cannot be taken; null when it can. */
  blocked: TextLine | null;
}

function labelOf(kind: string): string {
  switch (kind) {
    case "belongs_to":
      return "misc.dnd.nest";
    case "located_at":
      return "misc.dnd.atPlace";
    case "attending":
      return "misc.dnd.invite";
    case "tagged":
      return "misc.dnd.tag";
    default:
      return "misc.dnd.link";
  }
}

function blockOf(kind: string, from: DropEnd, to: DropEnd, state: LinkState | null, dropped: DropEnd): TextLine | null {
  const nesting = kNesting.has(kind);
  if (state) {
    const twoWay = kind === "connected_to" || kind === "tagged";
    const exists = state.edges.some(
      (e) => e.kind === kind && ((e.from === from.id && e.to === to.id) || (twoWay && e.from === to.id && e.to === from.id)),
    );
    if (exists) return { key: nesting ? "misc.dnd.alreadyNested" : "misc.dnd.alreadyLinked", values: {} };
    const loops = from.id === dropped.id ? state.cycle_ab : state.cycle_ba;
    if (nesting && loops) {
      const reverse = state.edges.some((e) => kNesting.has(e.kind) && e.from === to.id && e.to === from.id);
      return reverse
        ? { key: "misc.dnd.reverseNested", values: { to: to.title, what: from.title } }
        : { key: "misc.dnd.wouldCycle", values: {} };
    }
  }
  if (linkRefusal(from, to) === "rights") {
    return nesting ? { key: "misc.dnd.readOnlyInto", values: { to: to.title } } : { key: "misc.dnd.readOnlyBoth", values: {} };
  }
  return null;
}

/**
 * The operations a drop of `dropped` on `target` offers, preferred first; `state` is the pair's
 * `link_state` (null when unknown). A private nesting is never made by a drop.
 */
export function dropChoices(dropped: DropEnd, target: DropEnd, state: LinkState | null): DropChoice[] {
  const rel = pairRelation(dropped.type, target.type);
  if (!rel || rel.kind === "private_belongs_to") return [];
  const pairs: [DropEnd, DropEnd][] =
    rel.kind === "belongs_to" && dropped.type === target.type
      ? [
          [dropped, target],
          [target, dropped],
        ]
      : [rel.from === "a" ? [dropped, target] : [target, dropped]];
  return pairs.map(([from, to]) => ({
    label: labelOf(rel.kind),
    from,
    to,
    kind: rel.kind,
    blocked: blockOf(rel.kind, from, to, state, dropped),
  }));
}
