import { describe, expect, it } from "vitest";
import {
  appCodeInput,
  backupCodeComplete,
  backupCodeInput,
  backupCodePaste,
  missingPasswordRules,
  nameProblem,
  passwordMessage,
} from "./credentialRules";

describe("login name", () => {
  const cases: Array<[string, string | null]> = [
    ["", "pg.login.nameRequired"],
    ["   ", "pg.login.nameRequired"],
    ["anna", "profile.loginLength"],
    ["a".repeat(41), "profile.loginLength"],
    ["  annak  ", null],
    ["a".repeat(40), null],
    ["anna.k_2", null],
    ["Ivan_Petrov.77", null],
    ["1anna", "profile.loginCharset"],
    ["_anna", "profile.loginCharset"],
    ["anna.", "profile.loginCharset"],
    ["anna..k", "profile.loginCharset"],
    ["anna._k", "profile.loginCharset"],
    ["anna k", "profile.loginCharset"],
    ["анна_k", "profile.loginCharset"],
    ["anna-k", "profile.loginCharset"],
  ];
  it.each(cases)("%j", (name, expected) => {
    expect(nameProblem(name)).toBe(expected);
  });
});

describe("password rules", () => {
  const cases: Array<[string, string[]]> = [
    ["", ["profile.pwMin8", "profile.pwLower", "profile.pwUpper", "profile.pwDigit", "profile.pwSymbol"]],
    ["Abcdef1!", []],
    ["Abcde1!", ["profile.pwMin8"]],
    ["ABCDEF1!", ["profile.pwLower"]],
    ["abcdef1!", ["profile.pwUpper"]],
    ["Abcdefg!", ["profile.pwDigit"]],
    ["Abcdefg1", ["profile.pwSymbol"]],
    ['Abcdefg1"', []],
    ["Abcdefg1`", []],
    ["Abcdefg1\\", []],
    ["Abcdefg1~", []],
    ["Abcdefg1€", ["profile.pwSymbol"]],
    ["Abcdefg1 ", ["profile.pwSymbol"]],
    ["Пароль1!x", ["profile.pwUpper"]],
  ];
  it.each(cases)("%j", (password, missing) => {
    expect(missingPasswordRules(password)).toEqual(missing);
  });

  it("lists the missing rules after the prefix, joined by semicolons", () => {
    const t = (k: string) =>
      ({ "pg.login.passwordPrefix": "Password: ", "profile.pwDigit": "a digit", "profile.pwSymbol": "a symbol" })[k] ?? k;
    expect(passwordMessage("Abcdefgh", t)).toBe("Password: a digit; a symbol");
    expect(passwordMessage("Abcdefg1!", t)).toBeNull();
  });
});

describe("second-factor codes", () => {
  it("keeps digits only, at most six, in the app code", () => {
    expect(["12 34-56", "1234567", "abc", "０12"].map(appCodeInput)).toEqual(["123456", "123456", "", "12"]);
  });

  it("upper-cases the backup code and cuts it at twelve", () => {
    expect(backupCodeInput("abcde-fghij-klm")).toBe("ABCDE-FGHIJ-");
    expect(backupCodePaste(" abcde fghij\n")).toBe("ABCDEFGHIJ");
    expect(backupCodePaste("ab#cd-ef!gh-ij")).toBe("ABCD-EFGH-IJ");
  });

  const complete: Array<[string, boolean]> = [
    ["ABCDE-FGHIJ", true],
    ["ABCDEFGHIJ", true],
    ["ABCDE FGHIJ", true],
    ["ABCDE-FGHI", false],
    ["ABCDE-FGHIJK", false],
    ["----------", false],
  ];
  it.each(complete)("backup code %j complete: %s", (code, expected) => {
    expect(backupCodeComplete(code)).toBe(expected);
  });
});
