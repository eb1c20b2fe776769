// The rows of a card's access panel: the signed-in user when they hold a level without owning the
// item, the owners, and (for an owner) the grantees with the state of their offer and what the
// user can do about it.
import type { CardGrantee, ItemCard } from "../bridge/engineApi";
import type { TextLine } from "./textLine";

export type AccessAction = "agree" | "deleteOffer" | "cancelInvite" | "revoke";

export interface AccessPanelRow {
  userId: string;
  name: string | null;
  level: string;
  isMe: boolean;
  /** The second line of a grantee row. */
  note: TextLine | null;
  action: AccessAction | null;
  /** Who made the offer of a grantee row, when known. */
  offeredBy: string | null;
}

function granteeNote(g: CardGrantee, meId: string | null, owners: number): TextLine | null {
  if (g.state === "declined") {
    return g.byName ? { key: "sec.access.declinedBy", values: { name: g.byName } } : { key: "sec.access.declined", values: {} };
  }
  if (g.state !== "pending") return null;
  if (g.waitingFor.length) {
    const others = g.waitingFor.filter((w) => w.id !== meId).map((w) => w.name ?? "—");
    if (others.length < g.waitingFor.length) {
      return others.length
        ? { key: "sec.access.waitingForYouAnd", values: { names: others.join(", ") } }
        : { key: "sec.access.waitingForYou", values: {} };
    }
    return { key: "sec.access.waitingFor", values: { names: others.join(", ") } };
  }
  if (owners < 2) return { key: "sec.access.pending", values: {} };
  return g.byId === meId
    ? { key: "sec.access.pendingMine", values: {} }
    : { key: "sec.access.pendingBy", values: { name: g.byName ?? "—" } };
}

function granteeAction(g: CardGrantee, meId: string | null): AccessAction | null {
  if (g.waitingFor.some((w) => w.id === meId)) return "agree";
  const offeredByOther = g.byId !== null && g.byId !== meId;
  if ((g.state === "declined" || g.state === "pending") && offeredByOther) return null;
  if (g.state === "declined") return "deleteOffer";
  if (g.state === "pending") return "cancelInvite";
  return "revoke";
}

export function accessPanelRows(
  card: Pick<ItemCard, "my_level" | "owners" | "grantees">,
  me: { id: string | null; name: string | null },
): AccessPanelRow[] {
  const rows: AccessPanelRow[] = [];
  const iOwn = card.my_level === "owner";
  if (!iOwn && card.my_level && card.my_level !== "none" && me.id) {
    rows.push({ userId: me.id, name: me.name, level: card.my_level, isMe: true, note: null, action: null, offeredBy: null });
  }
  for (const o of card.owners)
    rows.push({ userId: o.userId, name: o.name, level: "owner", isMe: o.isMe, note: null, action: null, offeredBy: null });
  if (!iOwn) return rows;
  for (const g of card.grantees ?? []) {
    rows.push({
      userId: g.userId,
      name: g.displayName,
      level: g.level,
      isMe: g.userId === me.id,
      note: granteeNote(g, me.id, card.owners.length),
      action: granteeAction(g, me.id),
      offeredBy: g.byId !== me.id ? g.byName : null,
    });
  }
  return rows;
}

/** The question asked before an action, with its hint when it has one. */
export function accessQuestion(action: AccessAction, row: AccessPanelRow): { ask: TextLine; hint: TextLine | null } {
  const name = row.name ?? "—";
  switch (action) {
    case "agree":
      return {
        ask: row.offeredBy
          ? { key: "sec.access.agreeAskBy", values: { by: row.offeredBy, name, level: { key: `misc.level.${row.level}` } } }
          : { key: "sec.access.agreeAsk", values: { name, level: { key: `misc.level.${row.level}` } } },
        hint: { key: "sec.access.agreeHint", values: {} },
      };
    case "deleteOffer":
      return { ask: { key: "sec.access.deleteOfferAsk", values: {} }, hint: null };
    case "cancelInvite":
      return { ask: { key: "sec.access.cancelInviteAskUser", values: {} }, hint: null };
    case "revoke":
      return { ask: { key: "sec.access.revokeAskUser", values: {} }, hint: { key: "sec.access.revokeHint", values: {} } };
  }
}

/**
 * The Backend call of an action on a row of the item's access panel. A declined ownership offer is
 * withdrawn; other declined or pending offers are revoked keeping access already accepted.
 */
export function accessActionCall(
  action: AccessAction,
  row: AccessPanelRow,
  itemId: string,
): { fn: string; args: Record<string, unknown> } {
  switch (action) {
    case "agree":
      return { fn: "share_apply", args: { p_target: row.userId, p_level: row.level, p_items: [itemId] } };
    case "deleteOffer":
      return row.level === "owner"
        ? { fn: "withdraw_ownership_offer", args: { p_scope: itemId, p_candidate: row.userId } }
        : { fn: "revoke_access", args: { p_target: row.userId, p_scope: itemId, p_keep_accepted: true } };
    case "cancelInvite":
      return { fn: "revoke_access", args: { p_target: row.userId, p_scope: itemId, p_keep_accepted: true } };
    case "revoke":
      return { fn: "revoke_access", args: { p_target: row.userId, p_scope: itemId, p_keep_accepted: false } };
  }
}
