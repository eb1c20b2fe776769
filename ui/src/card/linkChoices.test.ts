import { describe, expect, it } from "vitest";
import { cardAddChoices, dropChoices, linkArgs, pickable, type AddChoice, type DropEnd, type LinkState } from "./linkChoices";

const summary = (choices: AddChoice[]) => choices.map((c) => `${c.type}:${c.kind}:${c.hostIs}:${c.group}`);

describe("cardAddChoices", () => {
  it("offers a task's neighbours, nesting both ways among tasks, and a collection only where its link differs", () => {
    expect(summary(cardAddChoices("task", { tagPage: false }))).toEqual([
      "task:belongs_to:to:down",
      "task:belongs_to:from:up",
      "event:connected_to:to:side",
      "list:connected_to:to:side",
      "note:connected_to:to:side",
      "file:connected_to:to:side",
      "project:belongs_to:from:up",
      "space:belongs_to:from:up",
      "place:located_at:from:place",
      "place_folder:connected_to:to:side",
      "contact:connected_to:to:side",
      "mail:connected_to:to:side",
    ]);
  });

  it("offers tags only on a tag's own page, and a note's collection but no other note", () => {
    const choices = summary(cardAddChoices("note", { tagPage: false }));
    expect(choices.filter((c) => c.startsWith("note"))).toEqual(["note_folder:belongs_to:from:up"]);
    expect(choices.some((c) => c.startsWith("tag"))).toBe(false);
  });

  it("links in the stored direction", () => {
    const [down, up] = cardAddChoices("task", { tagPage: false });
    expect(linkArgs(down, "h", "p")).toEqual({ p_from: "p", p_to: "h", p_kind: "belongs_to" });
    expect(linkArgs(up, "h", "p")).toEqual({ p_from: "h", p_to: "p", p_kind: "belongs_to" });
  });
});

describe("pickable", () => {
  const host = { id: "h", type: "project", level: "owner" };
  const candidates = ["h", "a", "b", "c", "d"].map((id) => ({ id, type: "project", level: id === "d" ? "reader" : "owner" }));
  const kin = { anc: ["a"], desc: ["b"] };
  const [down, up] = cardAddChoices("project", { tagPage: false }).filter((c) => c.type === "project");

  it.each([
    ["nesting into the host leaves out the host, its ancestors and what is linked", down, ["b", "d"]],
    ["nesting the host up leaves out its descendants and read-only containers", up, ["a"]],
  ])("%s", (_, choice, left) => {
    expect(pickable(candidates, host, choice, new Set(["c"]), kin).map((c) => c.id)).toEqual(left);
  });
});

describe("dropChoices", () => {
  const end = (id: string, type: string, level = "owner"): DropEnd => ({ id, type, title: id.toUpperCase(), level });
  const none: LinkState = { edges: [], cycle_ab: false, cycle_ba: false };
  const view = (a: DropEnd, b: DropEnd, state: LinkState | null) =>
    dropChoices(a, b, state).map((c) => [c.label, c.from.id, c.to.id, c.blocked?.key ?? null]);

  it.each<[string, DropEnd, DropEnd, LinkState | null, unknown[]]>([
    [
      "two projects nest either way, the dropped one first",
      end("a", "project"),
      end("b", "project"),
      none,
      [
        ["misc.dnd.nest", "a", "b", null],
        ["misc.dnd.nest", "b", "a", null],
      ],
    ],
    [
      "a container dropped on its member nests the member",
      end("p", "project"),
      end("t", "task"),
      none,
      [["misc.dnd.nest", "t", "p", null]],
    ],
    ["a place is assigned", end("t", "task"), end("pl", "place"), none, [["misc.dnd.atPlace", "t", "pl", null]]],
    ["a contact is invited", end("c", "contact"), end("e", "event"), none, [["misc.dnd.invite", "e", "c", null]]],
    ["a tag is added", end("g", "tag"), end("n", "note"), null, [["misc.dnd.tag", "n", "g", null]]],
    ["two notes cannot be linked", end("a", "note"), end("b", "note"), none, []],
    ["contacts are never nested privately by a drop", end("a", "contact"), end("b", "contact"), none, []],
    [
      "an existing connection either way is blocked",
      end("n", "note"),
      end("t", "task"),
      { edges: [{ kind: "connected_to", from: "t", to: "n" }], cycle_ab: false, cycle_ba: false },
      [["misc.dnd.link", "n", "t", "misc.dnd.alreadyLinked"]],
    ],
    [
      "nesting on a sub-project: the reverse nesting exists",
      end("a", "project"),
      end("b", "project"),
      { edges: [{ kind: "belongs_to", from: "b", to: "a" }], cycle_ab: true, cycle_ba: false },
      [
        ["misc.dnd.nest", "a", "b", "misc.dnd.reverseNested"],
        ["misc.dnd.nest", "b", "a", "misc.dnd.alreadyNested"],
      ],
    ],
    [
      "a deeper loop",
      end("a", "task"),
      end("b", "task"),
      { edges: [], cycle_ab: true, cycle_ba: false },
      [
        ["misc.dnd.nest", "a", "b", "misc.dnd.wouldCycle"],
        ["misc.dnd.nest", "b", "a", null],
      ],
    ],
    [
      "a read-only container",
      end("t", "task"),
      end("p", "project", "reader"),
      none,
      [["misc.dnd.nest", "t", "p", "misc.dnd.readOnlyInto"]],
    ],
    [
      "two read-only items",
      end("t", "task", "reader"),
      end("n", "note", "commenter"),
      none,
      [["misc.dnd.link", "t", "n", "misc.dnd.readOnlyBoth"]],
    ],
  ])("%s", (_, a, b, state, expected) => {
    expect(view(a, b, state)).toEqual(expected);
  });

  it("names the items in the loop text", () => {
    const state = { edges: [{ kind: "belongs_to", from: "b", to: "a" }], cycle_ab: true, cycle_ba: false };
    expect(dropChoices(end("a", "project"), end("b", "project"), state)[0].blocked).toEqual({
      key: "misc.dnd.reverseNested",
      values: { to: "B", what: "A" },
    });
  });
});
