import { describe, expect, it } from "vitest";
import { detectLanguage, supportedOrEnglish } from "./language";

describe("language before sign-in", () => {
  const cases: Array<[string, string, string | null, string[], string, boolean]> = [
    ["the address wins and is remembered", "?lang=es", "ru", ["ru-RU"], "es", true],
    ["an unsupported address value is ignored", "?lang=de", "ru", ["en"], "ru", false],
    ["the stored choice comes next", "", "ru", ["es-ES"], "ru", false],
    ["an unsupported stored value is ignored", "", "fr", ["es-MX"], "es", false],
    ["the first supported browser language", "", null, ["de-DE", "RU", "en"], "ru", false],
    ["English when nothing matches", "?x=1", null, ["de", "fr"], "en", false],
    ["English with no browser languages", "", null, [], "en", false],
  ];
  it.each(cases)("%s", (_name, search, stored, browser, lang, fromAddress) => {
    expect(detectLanguage({ search, stored, browser })).toEqual({ lang, fromAddress });
  });

  it("tells the Backend ru, en or es, else en", () => {
    expect(["ru", "es", "en", "de", ""].map(supportedOrEnglish)).toEqual(["ru", "es", "en", "en", "en"]);
  });
});
