import { describe, expect, it } from "vitest";
import type { HistoryLine } from "../bridge/engineApi";
import { createCatalogue } from "../foundation/i18n/i18n";
import { historyLineText } from "./historyLineText";

const t = createCatalogue("en").t;
const line = (fields: Partial<HistoryLine>): HistoryLine => ({
  key: "sec.history.updated",
  values: {},
  valueKeys: {},
  suffix: null,
  opens: null,
  inTrash: false,
  ...fields,
});

describe("history line text", () => {
  it.each<[string, Partial<HistoryLine>, string]>([
    ["a plain line", {}, "Edited"],
    ["values as they are", { key: "sec.history.commented", values: { text: "hi" } }, "Comment: hi"],
    [
      "values that are text keys, with another value",
      { key: "sec.history.accessOfferedBy", values: { by: "Bo" }, valueKeys: { level: "misc.level.editor" } },
      "Access offered: editor · by Bo",
    ],
    [
      "a second text after a dot",
      { suffix: { key: "sec.history.updatedStatus", values: { status: "done" } } },
      "Edited · Status: done",
    ],
  ])("%s", (_, fields, expected) => {
    expect(historyLineText(line(fields), t)).toBe(expected);
  });
});
