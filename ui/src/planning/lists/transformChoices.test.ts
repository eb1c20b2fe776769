import { describe, expect, it } from "vitest";
import { transformChoices, transformLink } from "./transformChoices";

describe("turning a checklist row into an item", () => {
  it("offers the enabled sections the rules let be linked with a checklist, never a checklist", () => {
    const enabled = ["inbox", "task", "list", "note", "file", "project", "tag", "mail"];
    expect(transformChoices(enabled, () => true).map((c) => c.type)).toEqual([
      "task",
      "note",
      "note_folder",
      "list_folder",
      "project",
      "tag",
    ]);
    expect(transformChoices(enabled, (type) => type !== "note").map((c) => c.type)).not.toContain("note");
  });

  it.each([
    { type: "task", link: { p_from: "new", p_to: "list", p_kind: "connected_to" } },
    { type: "project", link: { p_from: "list", p_to: "new", p_kind: "belongs_to" } },
    { type: "tag", link: { p_from: "list", p_to: "new", p_kind: "tagged" } },
    { type: "list", link: null },
  ])("links a new $type in the direction its rule stores", ({ type, link }) => {
    expect(transformLink(type, "new", "list")).toEqual(link);
  });
});
