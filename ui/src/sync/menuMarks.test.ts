import { describe, expect, it } from "vitest";
import type { SessionSummary } from "../bridge/engineApi";
import { menuMarks } from "./menuMarks";

const summary: SessionSummary = {
  badges: { task: 2, "important:task": 1, "count:task": 7, "count:note": 4, "count:note_folder": 2, trash_unseen: 3 },
  changed: [
    { id: "1", type: "task", quiet: false },
    { id: "2", type: "task", quiet: true },
    { id: "3", type: "note_folder", quiet: false },
  ],
  important: [],
  commented: [{ id: "4", type: "note", quiet: false }],
  overdueTasks: 2,
};
const on = { counts: true, showChanged: true };

describe("menu marks", () => {
  it("counts what is not quiet, a section's collections with it, and overdue tasks as important", () => {
    expect(menuMarks("task", summary, [], on)).toEqual({
      pending: 2,
      changed: 1,
      important: 3,
      commented: 0,
      unsaved: false,
      count: 7,
    });
    expect(menuMarks("note", summary, ["note_folder"], on)).toEqual({
      pending: 0,
      changed: 1,
      important: 0,
      commented: 1,
      unsaved: true,
      count: 6,
    });
  });

  it("follows the settings, marks the trash by its unseen entries, and has no counts before the summary", () => {
    expect(menuMarks("task", summary, [], { counts: false, showChanged: false })).toMatchObject({ changed: 0, count: null });
    expect(menuMarks("trash", summary, [], on).changed).toBe(3);
    expect(menuMarks("place", null, ["place"], on)).toEqual({
      pending: 0,
      changed: 0,
      important: 0,
      commented: 0,
      unsaved: true,
      count: null,
    });
  });
});
