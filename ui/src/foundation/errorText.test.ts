import { describe, expect, it } from "vitest";
import { errorText } from "./errorText";
import { createCatalogue } from "./i18n/i18n";

const t = createCatalogue("en").t;

/** A failed bridge answer as the page receives it: the code with the text the app made of it. */
const failed = (message: string, text: unknown) => Object.assign(new Error(message), { text });

describe("error to text", () => {
  const cases: Array<[string, unknown, string]> = [
    [
      "a key without values",
      failed("MFA_REQUIRED", { key: "misc.err.mfaRequired", values: {} }),
      "A sign-in code is needed. Restart the app.",
    ],
    [
      "a key with values",
      failed("TAG_EXISTS:hidden:Work", { key: "misc.err.tagExists.hidden", values: { name: "Work" } }),
      "Tag “Work” already exists — it is hidden",
    ],
    [
      "a key followed by further keys",
      failed("PASSWORD:profile.pwUpper,profile.pwDigit", {
        key: "pg.login.passwordPrefix",
        values: {},
        parts: ["profile.pwUpper", "profile.pwDigit"],
      }),
      "Password: an uppercase letter; a digit",
    ],
    ["the message as the app says", failed("NOT_FOUND", { key: null, text: "NOT_FOUND" }), "NOT_FOUND"],
    [
      "an outbox group's message",
      { message: "QUOTA_ITEMS:5:5", text: { key: "misc.err.quotaItems", values: { used: 5, max: 5 } } },
      "No room left: 5 of 5 objects used. Delete what you no longer need, or write to us to raise the cap.",
    ],
    ["a failure that never reached the app", new Error(" not a desktop app "), "not a desktop app"],
    ["a carried text that is not one", failed("ODD", "ODD!"), "ODD"],
    ["a plain string", "недопустимое имя ключа", "недопустимое имя ключа"],
  ];
  it.each(cases)("%s", (_name, error, expected) => {
    expect(errorText(error, t)).toBe(expected);
  });

  it("speaks the user's language", () => {
    expect(errorText(failed("TOO_MANY", { key: "misc.err.tooMany", values: {} }), createCatalogue("ru").t)).toBe(
      "Слишком много попыток. Повторите через 15 минут.",
    );
  });
});
