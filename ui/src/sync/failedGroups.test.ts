import { describe, expect, it } from "vitest";
import i18next from "i18next";
import type { OutboxGroup } from "../bridge/engineApi";
import { failedSetKey, failedText, groupItemId, messageButtons } from "./failedGroups";

const group = (id: string, fields: Partial<OutboxGroup> = {}): OutboxGroup => ({
  id,
  state: "failed",
  reason: "network",
  detail: null,
  retryable: true,
  title: "Plan",
  changedFields: [],
  ops: [],
  ...fields,
});

describe("failed groups", () => {
  it("opens the item a group is about", () => {
    const cases: Array<[OutboxGroup, string | null]> = [
      [group("i1"), "i1"],
      [group("rel:a|b|belongs_to"), "a"],
      [group("msg:m1", { msg: { anchor: "i9", body: "hi" } }), "i9"],
      [group("act:read_notice"), null],
    ];
    for (const [g, item] of cases) expect(groupItemId(g), g.id).toBe(item);
  });

  it("names one failed group by its title, more by their count", async () => {
    await i18next.init({
      lng: "en",
      resources: {
        en: {
          translation: { misc: { sync: { failedOne: "Couldn't save “{{title}}”", failedMany: "Couldn't save: {{count}}" } } },
        },
      },
    });
    expect(failedText([group("a")], i18next.t)).toBe("Couldn't save “Plan”");
    expect(failedText([group("a", { title: null })], i18next.t)).toBe("Couldn't save “…”");
    expect(failedText([group("a"), group("b")], i18next.t)).toBe("Couldn't save: 2");
  });

  it("offers retry only for a retryable single group, Open for several", () => {
    expect(messageButtons([group("a")])).toEqual({ retry: true, discard: true, open: false });
    expect(messageButtons([group("a", { reason: "stale", retryable: false })])).toEqual({
      retry: false,
      discard: true,
      open: false,
    });
    expect(messageButtons([group("a"), group("b")])).toEqual({ retry: false, discard: false, open: true });
    expect(failedSetKey([group("b"), group("a")])).toBe(failedSetKey([group("a"), group("b")]));
  });
});
