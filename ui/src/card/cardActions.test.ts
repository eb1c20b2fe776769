import { describe, expect, it } from "vitest";
import { actionAllowed, isShared, type CardAction, type CardContext } from "./cardActions";

const base: CardContext = {
  hostId: "h",
  level: "owner",
  shared: false,
  hidden: false,
  trashed: false,
  sending: false,
  external: false,
  showAll: false,
  showTrash: false,
  viaNested: false,
  noAttach: false,
};

const kAll: CardAction[] = ["view", "edit", "link", "tag", "comment", "share", "act", "hide", "unhide", "trash", "restore"];

const allowedIn = (ctx: Partial<CardContext>) => kAll.filter((a) => actionAllowed({ ...base, ...ctx }, a));

describe("card action rules", () => {
  it.each<[string, Partial<CardContext>, CardAction[]]>([
    ["an owner", {}, ["view", "edit", "link", "tag", "comment", "share", "act", "hide", "trash"]],
    ["a reader", { level: "reader" }, ["view", "link", "tag", "act", "hide", "trash"]],
    ["a commenter", { level: "commenter" }, ["view", "link", "tag", "comment", "act", "hide", "trash"]],
    ["an unknown level", { level: null }, ["view", "edit", "link", "tag", "comment", "share", "act", "hide", "trash"]],
    ["an edit being sent", { sending: true }, ["view", "link", "tag", "comment", "share", "act", "hide", "trash"]],
    ["a hidden item", { hidden: true }, ["view", "unhide", "trash"]],
    ["a trashed item", { trashed: true }, ["view", "share", "restore"]],
    ["an external item, as a reader", { external: true, level: "reader" }, ["view", "link", "tag", "comment"]],
  ])("%s", (_, ctx, allowed) => {
    expect(allowedIn(ctx)).toEqual(allowed);
  });
});

describe("isShared", () => {
  const me = { userId: "me", name: "Me", isMe: true };
  const grantee = (state: string) => ({
    userId: "u",
    displayName: "U",
    level: "reader",
    state,
    byId: null,
    byName: null,
    waitingFor: [],
  });
  it.each([
    ["unknown", null, null],
    ["not an owner", { my_level: "editor", owners: [], grantees: null }, true],
    ["the only owner, nobody else", { my_level: "owner", owners: [me], grantees: [] }, false],
    ["another owner", { my_level: "owner", owners: [me, { userId: "o", name: "O", isMe: false }], grantees: [] }, true],
    ["only a declined offer", { my_level: "owner", owners: [me], grantees: [grantee("declined")] }, false],
    ["a pending offer", { my_level: "owner", owners: [me], grantees: [grantee("pending")] }, true],
  ])("%s", (_, card, shared) => {
    expect(isShared(card)).toBe(shared);
  });
});
