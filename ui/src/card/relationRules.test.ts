import { describe, expect, it } from "vitest";
import { linkRefusal, neighbourRelation, pairRelation } from "./relationRules";

describe("pairRelation", () => {
  it.each([
    // [A, B, kind or null, from]
    ["task", "task", "belongs_to", "a"],
    ["contact", "contact", "private_belongs_to", "a"],
    ["note", "note", null, null],
    ["event_folder", "event_folder", null, null],
    ["note_folder", "note_folder", "belongs_to", "a"],
    ["tag", "note", "tagged", "b"],
    ["note", "tag", "tagged", "a"],
    ["tag", "tag", null, null],
    ["note", "note_folder", "belongs_to", "a"],
    ["note_folder", "list_folder", null, null],
    ["contact_folder", "project", "connected_to", "a"],
    ["folder", "project", "belongs_to", "a"],
    ["space", "list_folder", "belongs_to", "b"],
    ["task", "note_folder", "connected_to", "a"],
    ["project", "space", "belongs_to", "a"],
    ["space", "project", "belongs_to", "b"],
    ["project", "contact", "connected_to", "a"],
    ["project", "place", "located_at", "a"],
    ["place", "space", "located_at", "b"],
    ["file", "project", "belongs_to", "a"],
    ["project", "note", "belongs_to", "b"],
    ["task", "place", "located_at", "a"],
    ["place", "contact", "located_at", "b"],
    ["place", "note", "connected_to", "a"],
    ["contact", "event", "attending", "b"],
    ["event", "contact", "attending", "a"],
    ["mail", "file", "connected_to", "a"],
  ])("%s with %s takes %s", (a, b, kind, from) => {
    expect(pairRelation(a, b)).toEqual(kind ? { kind, from } : null);
  });
});

describe("neighbourRelation", () => {
  it.each([
    ["project", "task", { kind: "belongs_to", dir: "in" }],
    ["task", "project", { kind: "belongs_to", dir: "out" }],
    ["note", "note_folder", { kind: "belongs_to", dir: "out" }],
    ["event", "contact", { kind: "attending", dir: "out" }],
    ["contact", "event", { kind: "attending", dir: "in" }],
    ["task", "place", { kind: "located_at", dir: "out" }],
    ["place", "task", { kind: "located_at", dir: "in" }],
    ["note", "tag", { kind: "tagged", dir: "in" }],
    ["task", "note", { kind: "connected_to", dir: "in" }],
    ["note", "note", null],
  ])("around a %s a %s is %o", (host, neighbour, rel) => {
    expect(neighbourRelation(host, neighbour)).toEqual(rel);
  });
});

describe("linkRefusal", () => {
  it.each([
    ["nesting into a read-only container", { type: "task", level: "owner" }, { type: "project", level: "reader" }, "rights"],
    [
      "nesting a read-only item into an own container",
      { type: "task", level: "reader" },
      { type: "project", level: "editor" },
      null,
    ],
    ["connecting two read-only items", { type: "task", level: "reader" }, { type: "note", level: "commenter" }, "rights"],
    ["connecting with one editable end", { type: "task", level: "reader" }, { type: "note", level: "editor" }, null],
    ["an unknown level counts as editable", { type: "task", level: null }, { type: "project", level: null }, null],
    ["two notes", { type: "note", level: "owner" }, { type: "note", level: "owner" }, "pair"],
  ])("%s", (_, a, b, refusal) => {
    expect(linkRefusal(a, b)).toBe(refusal);
  });
});
