import { describe, expect, it } from "vitest";
import { menuSections } from "./menuSections";

const kAll = ["inbox", "task", "event", "list", "note", "file", "project", "space", "place", "contact", "mail", "tag"];

describe("menu sections", () => {
  it("follows the user's order with the inbox first and leaves out what is switched off", () => {
    const cases: [string, unknown, unknown, string[]][] = [
      ["no preferences", undefined, undefined, kAll],
      ["malformed preferences", "task", { task: true }, kAll],
      [
        "own order, unknown and repeated names ignored",
        ["tag", "inbox", "chat", "note", "tag", 7],
        [],
        ["inbox", "tag", "note", "task", "event", "list", "file", "project", "space", "place", "contact", "mail"],
      ],
      ["contacts stay on", [], ["contact", "inbox", "mail"], kAll.filter((t) => t !== "mail" && t !== "inbox")],
    ];
    for (const [name, order, off, expected] of cases) expect(menuSections(order, off), name).toEqual(expected);
  });
});
