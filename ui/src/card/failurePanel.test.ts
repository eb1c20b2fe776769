import { describe, expect, it } from "vitest";
import type { OutboxGroup } from "../bridge/engineApi";
import { changedFieldLabels, failureLines } from "./failurePanel";

const group = (fields: Partial<OutboxGroup>): OutboxGroup => ({
  id: "i",
  state: "failed",
  reason: "network",
  message: "NETWORK:down",
  detail: "down",
  retryable: true,
  title: "T",
  changedFields: [],
  sent: 1,
  created: null,
  ops: [{ fn: "update_item", kind: "edit", act: "", ids: [], rel: null }],
  ...fields,
});

describe("changedFieldLabels", () => {
  it("names each label once: the point's halves as one, a new file's fields as one, the rest as other fields", () => {
    expect(changedFieldLabels(["title", "lat", "lng", "sha256", "mime", "details_x", "color"])).toEqual([
      "misc.sync.field.title",
      "misc.sync.field.lat",
      "misc.sync.field.file",
      "misc.sync.field.other",
    ]);
  });
});

describe("failureLines", () => {
  it.each<[string, Partial<OutboxGroup>, object, object]>([
    [
      "an edit that did not reach the server",
      { changedFields: ["title", "due_at"] },
      { key: "misc.sync.failedCard", values: { fields: [{ key: "misc.sync.field.title" }, { key: "misc.sync.field.due_at" }] } },
      { key: "misc.sync.reason.network", values: { message: "down" } },
    ],
    [
      "a creation never sent",
      { created: { type: "task", at: "", by: "" }, sent: 0 },
      { key: "misc.sync.failedCreate", values: {} },
      { key: "misc.sync.reason.network", values: { message: "down" } },
    ],
    [
      "a trash of three items",
      {
        reason: "rights",
        message: "FORBIDDEN",
        detail: "",
        ops: [{ fn: "trash_items", kind: "personal", act: "trash", ids: ["a", "b", "c"], rel: null }],
      },
      { key: "misc.sync.failedAct.trash", values: { count: "3" } },
      { key: "misc.sync.reason.rights", values: { message: "" } },
    ],
  ])("%s", (_, fields, first, reason) => {
    const lines = failureLines(group(fields));
    expect(lines.first).toEqual(first);
    expect(lines.reason).toEqual(reason);
  });

  it("shows a tag-name clash with the error's own text", () => {
    const text = { key: "misc.err.tagExists.hidden", values: { name: "Work" } };
    const lines = failureLines(group({ reason: "invalid", message: "TAG_EXISTS:hidden:Work", text, retryable: false }));
    expect(lines).toMatchObject({ reason: { error: { message: "TAG_EXISTS:hidden:Work", text } }, retryable: false });
  });
});
