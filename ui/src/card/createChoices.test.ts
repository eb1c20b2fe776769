import { describe, expect, it } from "vitest";
import { sectionCreateChoices } from "./createChoices";

describe("sectionCreateChoices", () => {
  const all = () => true;
  it.each<[string, string[], (type: string) => boolean, string[]]>([
    ["a section with a collection", ["note"], all, ["note", "note_folder"]],
    ["a section without one", ["project"], all, ["project"]],
    ["files without a create form keep their collection", ["file"], (type) => type !== "file", ["folder"]],
    ["the inbox creates nothing", ["inbox"], all, []],
    ["the home page's sections in their order", ["task", "event"], all, ["task", "event", "event_folder"]],
  ])("%s", (_, sections, canCreate, types) => {
    expect(sectionCreateChoices(sections, canCreate).map((c) => c.type)).toEqual(types);
  });

  it("labels a section by its name and a collection by its capitalised type name", () => {
    expect(sectionCreateChoices(["list"], all)).toEqual([
      { type: "list", labelKey: "sections.list", capitalise: false },
      { type: "list_folder", labelKey: "misc.typeName.list_folder", capitalise: true },
    ]);
  });
});
