// What the user may do inside a card. The card's context says who the user is to the item and in
// which state it is; one table says, per action, the lowest level, whether it is allowed while
// the item is hidden or in the trash, and any further condition. Outside a card every action is
// offered and the Backend decides.
import type { ItemCard } from "../bridge/engineApi";
import { levelRank } from "./relationRules";

export interface CardContext {
  hostId: string;
  /** The user's level on the item; null while unknown. */
  level: string | null;
  /** Null while unknown. */
  shared: boolean | null;
  hidden: boolean;
  trashed: boolean;
  /** The item's outbox group is being sent. */
  sending: boolean;
  external: boolean;
  showAll: boolean;
  showTrash: boolean;
  viaNested: boolean;
  /** A contact the user cannot edit: nothing can be attached to it. */
  noAttach: boolean;
}

export type CardAction = "view" | "edit" | "link" | "tag" | "comment" | "share" | "act" | "hide" | "unhide" | "trash" | "restore";

interface ActionRule {
  level: string | null;
  whileHidden: boolean;
  inTrash: boolean;
  also?: (ctx: CardContext) => boolean;
}

const kRules: Readonly<Record<CardAction, ActionRule>> = {
  view: { level: null, whileHidden: true, inTrash: true },
  edit: { level: "editor", whileHidden: false, inTrash: false, also: (ctx) => !ctx.sending },
  link: { level: null, whileHidden: false, inTrash: false },
  tag: { level: "reader", whileHidden: false, inTrash: false },
  comment: { level: "commenter", whileHidden: false, inTrash: false },
  share: { level: "owner", whileHidden: false, inTrash: true },
  act: { level: null, whileHidden: false, inTrash: false },
  hide: { level: null, whileHidden: false, inTrash: false },
  unhide: { level: null, whileHidden: true, inTrash: false, also: (ctx) => ctx.hidden },
  trash: { level: null, whileHidden: true, inTrash: false },
  restore: { level: null, whileHidden: true, inTrash: true, also: (ctx) => ctx.trashed },
};

const kExternalActions: ReadonlySet<CardAction> = new Set(["view", "comment", "link", "tag"]);

/** Whether the card allows an action; without a known level the level condition passes. */
export function actionAllowed(ctx: CardContext, action: CardAction): boolean {
  if (ctx.external && !kExternalActions.has(action)) return false;
  const rule = kRules[action];
  if (ctx.hidden && !rule.whileHidden) return false;
  if (ctx.trashed && !rule.inTrash) return false;
  const have = levelRank(ctx.level);
  const need = levelRank(rule.level);
  if (!ctx.external && have !== null && need !== null && have < need) return false;
  return rule.also ? rule.also(ctx) : true;
}

/**
 * Whether an item counts as shared: the user is not an owner, or another owner exists, or some
 * grantee has not declined. Null while the card's access is unknown.
 */
export function isShared(card: Pick<ItemCard, "my_level" | "owners" | "grantees"> | null): boolean | null {
  if (!card) return null;
  if (card.my_level !== "owner") return true;
  if (card.owners.some((o) => !o.isMe)) return true;
  return (card.grantees ?? []).some((g) => g.state !== "declined");
}
