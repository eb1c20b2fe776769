import { describe, expect, it } from "vitest";
import type { ItemRow } from "../bridge/engineApi";
import { cardNeighbours, groupOfRow } from "./neighbourGroups";

const row = (id: string, type: string, edges: ItemRow["edges"]): ItemRow => ({
  id,
  type,
  title: id,
  version: 1,
  created_at: "",
  edges,
});

describe("groupOfRow", () => {
  it.each<[string, Partial<ItemRow>, string]>([
    ["a container", { edges: [{ kind: "belongs_to", dir: "out" }] }, "up"],
    ["an anchor counts as nesting", { edges: [{ kind: "anchored_to", dir: "in" }] }, "down"],
    ["a place of the host", { edges: [{ kind: "located_at", dir: "out" }] }, "place"],
    ["what happens here", { edges: [{ kind: "located_at", dir: "in" }] }, "here"],
    ["a connection", { edges: [{ kind: "connected_to", dir: "in" }] }, "side"],
    ["an unknown kind", { edges: [{ kind: "mystery", dir: "out" }] }, "side"],
    [
      "the first matching group wins over later edges",
      {
        edges: [
          { kind: "connected_to", dir: "in" },
          { kind: "belongs_to", dir: "in" },
        ],
      },
      "down",
    ],
    ["the single relation without edges", { rel_kind: "private_belongs_to", rel_dir: "out" }, "upPrivate"],
    ["no relation at all", {}, "side"],
  ])("%s", (_, fields, group) => {
    expect(groupOfRow({ edges: null, rel_kind: null, rel_dir: null, ...fields })).toBe(group);
  });
});

const shape = (hostType: string, rows: ItemRow[]) => {
  const { groups, apart } = cardNeighbours(hostType, rows);
  return {
    groups: groups.map((g) => [
      g.name,
      g.slots.map((s) => `${s.section}${s.ownCollection ? "*" : ""}:${s.rows.map((r) => r.id).join(",")}`),
    ]),
    apart,
  };
};

describe("cardNeighbours", () => {
  it("orders a project's groups for display, with empty slots for the sections that could be added", () => {
    const rows = [
      row("t1", "task", [{ kind: "belongs_to", dir: "in" }]),
      row("s1", "space", [{ kind: "belongs_to", dir: "out" }]),
      row("c1", "contact", [{ kind: "connected_to", dir: "in" }]),
      row("f1", "folder", [{ kind: "belongs_to", dir: "in" }]),
    ];
    expect(shape("project", rows)).toEqual({
      groups: [
        ["up", ["project:", "space:s1"]],
        ["place", ["place:"]],
        ["side", ["contact:c1"]],
        ["down", ["task:t1", "event:", "list:", "note:", "file:f1", "project:", "place:", "mail:"]],
      ],
      apart: [],
    });
  });

  it("labels a note's collections as its own family and keeps other notes apart", () => {
    expect(shape("note", [])).toEqual({
      groups: [
        ["up", ["note*:", "project:", "space:"]],
        ["side", ["task:", "event:", "list:", "file:", "place:", "contact:", "mail:"]],
      ],
      apart: [],
    });
  });

  it("leaves a type that cannot link with the host for after the panels", () => {
    expect(cardNeighbours("tag", []).apart).toEqual(["tag"]);
    expect(cardNeighbours("event", []).apart).toEqual([]);
  });

  it("shows tags as neighbours only around a tag", () => {
    const tagged = [row("g1", "tag", [{ kind: "tagged", dir: "out" }])];
    expect(shape("task", tagged).groups.flatMap(([, slots]) => slots as string[])).not.toContain("tag:g1");
    expect(shape("tag", [row("t1", "task", [{ kind: "tagged", dir: "in" }])]).groups).toEqual([
      ["side", ["task:t1", "event:", "list:", "note:", "file:", "project:", "space:", "place:", "contact:", "mail:"]],
    ]);
  });
});
