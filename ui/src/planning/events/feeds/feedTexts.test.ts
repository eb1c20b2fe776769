import { describe, expect, it } from "vitest";
import { createCatalogue } from "../../../foundation/i18n/i18n";
import { feedErrorText, feedStateLine } from "./feedTexts";

const t = createCatalogue("en").t;
const fmtAt = (at: string | number) => `<${at}>`;
const kOk = "2026-12-18T07:00:00.000Z";

describe("subscription texts", () => {
  it("turns fetch error codes into words, http codes with their code, unknown codes unchanged", () => {
    const cases: Array<[string, string]> = [
      ["forbidden", "no access"],
      ["too_many_events", "the calendar has more than 5000 events"],
      ["http_404", "the server returned an error (http_404)"],
      ["http_503", "the server returned an error (http_503)"],
      ["gremlins", "gremlins"],
    ];
    for (const [code, text] of cases) expect(feedErrorText(code, t), code).toBe(text);
  });

  it("says how the calendar stands: a failure is a warning, with or without an earlier success", () => {
    const cases: Array<[string, { ok_at: string | null; error: string | null; events: number }, string, boolean]> = [
      [
        "never fetched, the server answered 404",
        { ok_at: null, error: "http_404", events: 0 },
        "Couldn't fetch the calendar: the server returned an error (http_404).",
        true,
      ],
      [
        "fetched once, now failing",
        { ok_at: kOk, error: "timeout", events: 12 },
        `Not updating since <${kOk}>: the server didn't respond in time. Showing the last version received.`,
        true,
      ],
      ["fetched", { ok_at: kOk, error: null, events: 12 }, `Updated <${kOk}> · events: 12`, false],
      ["not answered yet", { ok_at: null, error: null, events: 0 }, "Waiting for the first update…", false],
    ];
    for (const [name, status, text, warning] of cases) expect(feedStateLine(status, t, fmtAt), name).toEqual({ text, warning });
  });
});
