import { describe, expect, it } from "vitest";
import { historyLine, type HistoryRow } from "./historyText";

const base: HistoryRow = { item_id: "i", at: "2026-12-16T10:00:00.000Z", what: "created" };

describe("historyLine", () => {
  it.each<[string, Partial<HistoryRow>, { key: string; values: object }[]]>([
    ["a creation", {}, [{ key: "sec.history.created", values: {} }]],
    ["an edit", { what: "updated" }, [{ key: "sec.history.updated", values: {} }]],
    [
      "an edit of the status",
      { what: "updated", detail: { status: "done" } },
      [
        { key: "sec.history.updated", values: {} },
        { key: "sec.history.updatedStatus", values: { status: "done" } },
      ],
    ],
    ["a new file version", { what: "file_replaced" }, [{ key: "sec.history.fileReplaced", values: {} }]],
    [
      "placed into a container",
      { what: "linked", rel_kind: "belongs_to", rel_dir: "out", other_title: "Home" },
      [{ key: "sec.history.link.belongsOut", values: { name: "Home" } }],
    ],
    [
      "a private nesting reads as nesting",
      { what: "unlinked", rel_kind: "private_belongs_to", rel_dir: "in", other_title: "Ann" },
      [{ key: "sec.history.unlink.belongsIn", values: { name: "Ann" } }],
    ],
    [
      "a tag named by its type when untitled",
      { what: "linked", rel_kind: "tagged", rel_dir: "out", other_title: "", other_type: "tag" },
      [{ key: "sec.history.link.tagOut", values: { name: { key: "misc.typeName.tag" } } }],
    ],
    [
      "a connection to something unknown",
      { what: "unlinked", rel_kind: "connected_to", rel_dir: "in" },
      [{ key: "sec.history.unlink.other", values: { name: "—" } }],
    ],
    [
      "an embedding",
      { what: "linked", rel_kind: "embedded_in", rel_dir: "in", other_title: "Plan" },
      [{ key: "sec.history.link.embedIn", values: { name: "Plan" } }],
    ],
    [
      "access received",
      { what: "access_gained", level: "editor" },
      [{ key: "sec.history.accessGained", values: { level: { key: "misc.level.editor" } } }],
    ],
    [
      "an offer",
      { what: "access_offered", level: "reader" },
      [{ key: "sec.history.accessOffered", values: { level: { key: "misc.level.reader" } } }],
    ],
    [
      "an offer by another owner",
      { what: "access_offered", level: "reader", detail: { by_name: "Bo" } },
      [{ key: "sec.history.accessOfferedBy", values: { level: { key: "misc.level.reader" }, by: "Bo" } }],
    ],
    [
      "an ownership offer withdrawn by another owner",
      { what: "owner_offer_withdrawn", detail: { by_name: "Bo" } },
      [{ key: "sec.history.ownerOfferWithdrawnBy", values: { level: { key: "misc.level.reader" }, by: "Bo" } }],
    ],
    ["a declined offer", { what: "access_declined" }, [{ key: "sec.history.accessDeclined", values: {} }]],
    ["a comment", { what: "commented", detail: { text: "hi" } }, [{ key: "sec.history.commented", values: { text: "hi" } }]],
  ])("%s", (_, fields, parts) => {
    expect(historyLine({ ...base, ...fields }).parts).toEqual(parts);
  });

  it("opens the other item of a link, the user of an access change, nothing for an edit", () => {
    expect(historyLine({ ...base, what: "linked", other_id: "o", other_trashed: true })).toMatchObject({
      opens: { item: "o" },
      inTrash: true,
    });
    expect(historyLine({ ...base, what: "owner_joined", who_id: "u" }).opens).toEqual({ user: "u" });
    expect(historyLine({ ...base, what: "updated", who_id: "u" })).toMatchObject({ opens: null, inTrash: false });
  });
});
