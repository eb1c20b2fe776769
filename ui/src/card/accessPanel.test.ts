import { describe, expect, it } from "vitest";
import type { CardGrantee, ItemCard } from "../bridge/engineApi";
import { accessActionCall, accessPanelRows, accessQuestion, type AccessPanelRow } from "./accessPanel";

const me = { id: "me", name: "Me" };
const owner = (userId: string, isMe = false) => ({ userId, name: userId.toUpperCase(), isMe });
const grantee = (fields: Partial<CardGrantee>): CardGrantee => ({
  userId: "g",
  displayName: "G",
  level: "reader",
  state: "accepted",
  byId: "me",
  byName: "Me",
  waitingFor: [],
  ...fields,
});
type Card = Pick<ItemCard, "my_level" | "owners" | "grantees">;

const granteeRow = (card: Card) => accessPanelRows(card, me).find((r) => r.userId === "g");

describe("accessPanelRows", () => {
  it("lists the user holding a level, then the owners, and no grantees for a non-owner", () => {
    const rows = accessPanelRows({ my_level: "editor", owners: [owner("o")], grantees: [grantee({})] }, me);
    expect(rows.map((r) => [r.userId, r.level])).toEqual([
      ["me", "editor"],
      ["o", "owner"],
    ]);
  });

  it.each<[string, Card, object | null, string | null]>([
    ["accepted access", { my_level: "owner", owners: [owner("me", true)], grantees: [grantee({})] }, null, "revoke"],
    [
      "a declined offer with its sender",
      { my_level: "owner", owners: [owner("me", true)], grantees: [grantee({ state: "declined" })] },
      { key: "sec.access.declinedBy", values: { name: "Me" } },
      "deleteOffer",
    ],
    [
      "a pending offer of the only owner",
      { my_level: "owner", owners: [owner("me", true)], grantees: [grantee({ state: "pending" })] },
      { key: "sec.access.pending", values: {} },
      "cancelInvite",
    ],
    [
      "a pending offer of another owner",
      {
        my_level: "owner",
        owners: [owner("me", true), owner("o")],
        grantees: [grantee({ state: "pending", byId: "o", byName: "Olga" })],
      },
      { key: "sec.access.pendingBy", values: { name: "Olga" } },
      null,
    ],
    [
      "my own pending offer among two owners",
      { my_level: "owner", owners: [owner("me", true), owner("o")], grantees: [grantee({ state: "pending" })] },
      { key: "sec.access.pendingMine", values: {} },
      "cancelInvite",
    ],
    [
      "an offer waiting for me",
      {
        my_level: "owner",
        owners: [owner("me", true), owner("o")],
        grantees: [grantee({ state: "pending", byId: "o", waitingFor: [{ id: "me", name: "Me" }] })],
      },
      { key: "sec.access.waitingForYou", values: {} },
      "agree",
    ],
    [
      "an offer waiting for me and another owner",
      {
        my_level: "owner",
        owners: [owner("me", true), owner("o"), owner("p")],
        grantees: [
          grantee({
            state: "pending",
            byId: "o",
            waitingFor: [
              { id: "me", name: "Me" },
              { id: "p", name: "Pia" },
            ],
          }),
        ],
      },
      { key: "sec.access.waitingForYouAnd", values: { names: "Pia" } },
      "agree",
    ],
    [
      "my offer waiting for another owner",
      {
        my_level: "owner",
        owners: [owner("me", true), owner("o")],
        grantees: [grantee({ state: "pending", waitingFor: [{ id: "o", name: "Olga" }] })],
      },
      { key: "sec.access.waitingFor", values: { names: "Olga" } },
      "cancelInvite",
    ],
  ])("%s", (_, card, note, action) => {
    expect(granteeRow(card)).toMatchObject({ note, action });
  });
});

describe("access actions", () => {
  const row = (fields: Partial<AccessPanelRow>): AccessPanelRow => ({
    userId: "g",
    name: "G",
    level: "reader",
    isMe: false,
    note: null,
    action: null,
    offeredBy: null,
    ...fields,
  });

  it.each([
    [
      "agreeing to another owner's offer",
      "agree",
      row({ level: "editor" }),
      "share_apply",
      { p_target: "g", p_level: "editor", p_items: ["i"] },
    ],
    [
      "deleting a declined ownership offer",
      "deleteOffer",
      row({ level: "owner" }),
      "withdraw_ownership_offer",
      { p_scope: "i", p_candidate: "g" },
    ],
    [
      "deleting a declined reader offer",
      "deleteOffer",
      row({}),
      "revoke_access",
      { p_target: "g", p_scope: "i", p_keep_accepted: true },
    ],
    [
      "cancelling an invitation keeps accepted access",
      "cancelInvite",
      row({}),
      "revoke_access",
      { p_target: "g", p_scope: "i", p_keep_accepted: true },
    ],
    ["revoking access", "revoke", row({}), "revoke_access", { p_target: "g", p_scope: "i", p_keep_accepted: false }],
  ] as const)("%s", (_, action, r, fn, args) => {
    expect(accessActionCall(action, r, "i")).toEqual({ fn, args });
  });

  it("asks to agree naming who suggested it", () => {
    expect(accessQuestion("agree", row({ offeredBy: "Olga" })).ask).toEqual({
      key: "sec.access.agreeAskBy",
      values: { by: "Olga", name: "G", level: { key: "misc.level.reader" } },
    });
    expect(accessQuestion("agree", row({})).ask.key).toBe("sec.access.agreeAsk");
  });
});
