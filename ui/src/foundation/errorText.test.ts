import { describe, expect, it } from "vitest";
import { errorText } from "./errorText";
import { createCatalogue } from "./i18n/i18n";

const t = createCatalogue("en").t;

describe("error to text", () => {
  const cases: Array<[string, unknown, string]> = [
    ["a bare authentication code", new Error("invalid_credentials"), "Wrong email or password."],
    [
      "an authentication code with its prefix",
      new Error("AUTH:email_not_confirmed"),
      "Your email isn't confirmed yet — open the email with the link.",
    ],
    ["email_exists reads like user_already_exists", "AUTH:email_exists", "This email can't be used — please use another one."],
    [
      "a breached password",
      new Error("AUTH:weak_password:length,pwned"),
      "This password appears in data breaches and is easy to guess. Please choose another one.",
    ],
    ["a short password", new Error("weak_password:length"), "The password is too short — use at least 8 characters."],
    [
      "a weak password without reasons",
      new Error("AUTH:weak_password"),
      "The password is too simple. Please choose another one.",
    ],
    [
      "a network failure",
      new TypeError("Failed to fetch"),
      "No connection — the action was not performed. Offline, you can only view your data.",
    ],
    [
      "a network failure in any case",
      new Error("NETWORKERROR when attempting"),
      "No connection — the action was not performed. Offline, you can only view your data.",
    ],
    [
      "the engine's lost connection",
      new Error("NETWORK:timeout"),
      "No connection — the action was not performed. Offline, you can only view your data.",
    ],
    ["a refused login name", new Error("NAME:profile.loginLength"), "The login must be 5 to 40 characters"],
    ["a refused password", new Error("PASSWORD:profile.pwUpper,profile.pwDigit"), "Password: an uppercase letter; a digit"],
    ["a reset without an email", new Error("EMAIL_NEEDED"), "Enter your email"],
    ["a wrong backup code", new Error("BACKUP_CODE_WRONG"), "That backup code didn't work."],
    ["NETWORK only as the code", new Error("NETWORKING_OFF"), "NETWORKING_OFF"],
    [
      "a stale version",
      new Error("stale_version"),
      "Couldn’t save: this item was changed somewhere else. Refresh the page and try again.",
    ],
    ["an existing tag, name trimmed", new Error("TAG_EXISTS:hidden:  Work "), "Tag “Work” already exists — it is hidden"],
    ["a tag name with a colon", new Error("TAG_EXISTS:trash:a:b"), "Tag “a:b” already exists — it is in the trash"],
    [
      "not approved",
      new Error("not_approved"),
      "Your account is not activated yet. We switch access on by hand, it usually does not take long.",
    ],
    ["a second factor demanded", new Error("MFA_REQUIRED"), "A sign-in code is needed. Restart the app."],
    ["the 15-minute lock", new Error("TOO_MANY:login"), "Too many attempts. Try again in 15 minutes."],
    ["TOO_MANY only as a word", new Error("TOO_MANY_ROWS"), "TOO_MANY_ROWS"],
    ["a declined offer", new Error("DECLINED"), "There is already an offer to this person — you can’t give two."],
    [
      "a declined offer with detail",
      new Error("share failed: DECLINED:u1"),
      "There is already an offer to this person — you can’t give two.",
    ],
    [
      "too many checklist rows",
      new Error("BAD_LIST_ROWS_COUNT:1200:1000"),
      "A checklist holds at most 1000 rows, got 1200. Nothing was saved.",
    ],
    [
      "a long checklist row",
      new Error("BAD_LIST_ROWS_TEXT:2100:2000"),
      "A row is longer than 2000 characters (2100). Nothing was saved.",
    ],
    [
      "a heavy checklist",
      new Error("BAD_LIST_ROWS_SIZE:300000:262144"),
      "The checklist is heavier than 256 KB. Nothing was saved.",
    ],
    ["another checklist failure", new Error("BAD_LIST_ROWS"), "The checklist failed validation — nothing was saved."],
    ["a long note", new Error("NOTE_BODY_LEN"), "The note is longer than 50000 characters — nothing was saved. Split it up."],
    [
      "the item quota",
      new Error("QUOTA_ITEMS:500:500"),
      "No room left: 500 of 500 objects used. Delete what you no longer need, or write to us to raise the cap.",
    ],
    [
      "the storage quota in MB",
      new Error("QUOTA_STORAGE:1153433:1024"),
      "Not enough space: with this file it would be 1.1 MB against a 1024 MB cap. Delete files you no longer need, or write to us to raise the cap.",
    ],
    ["anything else as it is", new Error("NOT_FOUND"), "NOT_FOUND"],
    ["a host error text as it is", new Error("недопустимое имя ключа"), "недопустимое имя ключа"],
    ["the web platform", new Error("not a desktop app"), "not a desktop app"],
  ];
  it.each(cases)("%s", (_name, error, expected) => {
    expect(errorText(error, t)).toBe(expected);
  });

  it("speaks the user's language", () => {
    expect(errorText(new Error("TOO_MANY"), createCatalogue("ru").t)).toBe("Слишком много попыток. Повторите через 15 минут.");
  });
});
