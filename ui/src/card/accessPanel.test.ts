import { describe, expect, it } from "vitest";
import type { CardGrantee, ItemCard } from "../bridge/engineApi";
import { accessPanelRows } from "./accessPanel";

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
