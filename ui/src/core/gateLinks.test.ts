import { describe, expect, it } from "vitest";
import { orderDocuments, changeText } from "./documentsOrder";
import { downloadPage } from "./downloadLink";
import { legalDocumentUrl } from "./legalLinks";

describe("links of the start gate", () => {
  it("opens the download page in the interface language, else English", () => {
    const cases: Array<[string, string, string]> = [
      ["ru", "https://korvalen.example/", "https://korvalen.example/ru/download"],
      ["es", "https://korvalen.example", "https://korvalen.example/es/download"],
      ["de", "https://korvalen.example", "https://korvalen.example/en/download"],
    ];
    for (const [lang, base, expected] of cases) expect(downloadPage(lang, base), lang).toBe(expected);
  });

  it("links the documents on the web deployment, or nowhere without one", () => {
    expect(legalDocumentUrl("terms", "es", "https://app.example.org")).toBe("https://app.example.org/es/terms");
    expect(legalDocumentUrl("privacy", "ru", "")).toBeUndefined();
  });
});

describe("documents to accept", () => {
  const privacy = { kind: "privacy" as const, version: "2026-11-01", first: false, changes: { ru: "Изменено", en: "Changed" } };
  const terms = { kind: "terms" as const, version: "2026-10-16", first: true };

  it("lists the terms first", () => {
    expect(orderDocuments([privacy, terms]).map((d) => d.kind)).toEqual(["terms", "privacy"]);
  });

  it("shows what changed in the interface language, else English, and nothing on a first acceptance", () => {
    expect([changeText(privacy, "ru"), changeText(privacy, "es"), changeText(terms, "en")]).toEqual([
      "Изменено",
      "Changed",
      null,
    ]);
  });
});
