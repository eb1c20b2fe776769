import { describe, expect, it } from "vitest";
import { createCatalogue } from "./i18n";

describe("plural variants follow each language's plural rules", () => {
  const cases: Array<["ru" | "en" | "es", number, string]> = [
    ["ru", 1, "ещё 1 запись"],
    ["ru", 21, "ещё 21 запись"],
    ["ru", 3, "ещё 3 записи"],
    ["ru", 5, "ещё 5 записей"],
    ["ru", 11, "ещё 11 записей"],
    ["ru", 0, "ещё 0 записей"],
    ["ru", 1.5, "ещё 1.5 записи"],
    ["en", 1, "1 more"],
    ["en", 0, "0 more"],
    ["en", 7, "7 more"],
    ["es", 1, "1 más"],
    ["es", 1_000_000, "1000000 más"],
    ["es", 4, "4 más"],
  ];
  it.each(cases)("%s %d", (lang, count, expected) => {
    expect(createCatalogue(lang).t("lite.more", { count })).toBe(expected);
  });
});

describe("catalogue", () => {
  it("inserts values without HTML escaping", () => {
    const t = createCatalogue("en").t;
    expect(t("pg.login.registeredMail", { email: "<b>a&b@x.org</b>" })).toContain("<b>a&b@x.org</b>");
  });

  it("falls back to English for a key the language lacks", () => {
    const i18n = createCatalogue("es");
    i18n.addResource("en", "translation", "ui.onlyInEnglish", "English text");
    expect(i18n.t("ui.onlyInEnglish")).toBe("English text");
  });

  it("never answers null: a key missing everywhere comes back as the key", () => {
    expect(createCatalogue("ru").t("pg.noSuchKey")).toBe("pg.noSuchKey");
  });

  it("hands over a list value whole when asked", () => {
    const units = createCatalogue("ru").t("common.byteUnits", { returnObjects: true });
    expect(units).toEqual(["Б", "КБ", "МБ", "ГБ", "ТБ"]);
  });

  it("keeps each language's own texts", () => {
    expect(["ru", "en", "es"].map((l) => createCatalogue(l as "ru").t("nav.settings"))).toEqual([
      "Настройки",
      "Settings",
      "Ajustes",
    ]);
  });
});
