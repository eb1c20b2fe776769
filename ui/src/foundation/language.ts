// Which interface language to use before sign-in, and the language codes the product knows.

export const kLanguages = ["ru", "en", "es"] as const;
export type Language = (typeof kLanguages)[number];

export function isLanguage(value: unknown): value is Language {
  return typeof value === "string" && (kLanguages as readonly string[]).includes(value);
}

/** The key of local storage that keeps the language chosen before sign-in. */
export const kPreSignInLanguageKey = "i18n.pre";

export interface DetectionInput {
  /** The page address's query string, e.g. "?lang=es". */
  search: string;
  /** The stored pre-sign-in choice. */
  stored: string | null;
  /** The browser's preferred languages, most wanted first. */
  browser: readonly string[];
}

export interface Detection {
  lang: Language;
  /** True when the address chose the language; the caller then stores it as the pre-sign-in choice. */
  fromAddress: boolean;
}

/**
 * Picks the language: a supported "lang" parameter in the address, else the stored choice, else
 * the first browser language whose first two letters are supported, else English.
 */
export function detectLanguage(input: DetectionInput): Detection {
  const param = new URLSearchParams(input.search).get("lang");
  if (isLanguage(param)) return { lang: param, fromAddress: true };
  if (isLanguage(input.stored)) return { lang: input.stored, fromAddress: false };
  for (const tag of input.browser) {
    const head = tag.slice(0, 2).toLowerCase();
    if (isLanguage(head)) return { lang: head, fromAddress: false };
  }
  return { lang: "en", fromAddress: false };
}

/** The language the interface and the Backend agree on: ru, en or es, else en. */
export function supportedOrEnglish(lang: string): Language {
  return isLanguage(lang) ? lang : "en";
}
