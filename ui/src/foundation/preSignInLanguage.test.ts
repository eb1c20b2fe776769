// @vitest-environment jsdom
import { afterEach, describe, expect, it } from "vitest";
import { ScriptedHost } from "../testing/scriptedHost";
import { choosePreSignInLanguage, followKeptPreSignInLanguage, preSignInLanguage } from "./LocaleProvider";

afterEach(() => {
  delete window.korvalenIpc;
});

const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

describe("the language chosen before sign-in, on the desktop", () => {
  it("comes back from the engine at the next start", async () => {
    new ScriptedHost({ "storage.get": "es" }).install();
    followKeptPreSignInLanguage();
    await settle();
    expect(preSignInLanguage.get()).toBe("es");
    expect(localStorage.getItem("i18n.pre")).toBe("es");
  });

  it("is kept by the engine when the user chooses, and a choice beats a late read", async () => {
    let answer: (value: string) => void = () => {};
    const host = new ScriptedHost({
      "storage.get": () => new Promise((resolve) => (answer = resolve)),
      "storage.set": null,
    }).install();
    followKeptPreSignInLanguage();
    choosePreSignInLanguage("ru");
    answer("en");
    await settle();
    expect(preSignInLanguage.get()).toBe("ru");
    expect(host.argsOf("storage.set")).toEqual([{ key: "i18n.pre", value: "ru" }]);
  });
});
