// The interface's text catalogue: Russian (the source), English and Spanish resource sets of
// dotted keys. "{{name}}" is inserted as it stands (React escapes what it renders), a plural
// variant (_one/_few/_many/_other) is chosen by the language's plural rules for `count`, a
// missing key falls back to English, and list or object values come back whole on request.
import i18next, { type i18n as I18n, type TFunction } from "i18next";
import en from "./locales/en.json";
import es from "./locales/es.json";
import ru from "./locales/ru.json";
import type { Language } from "../language";

export const kResources = { ru, en, es } as const;

/** Creates a ready catalogue in `lang`; synchronous because every resource set is bundled. */
export function createCatalogue(lang: Language): I18n {
  const instance = i18next.createInstance();
  void instance.init({
    resources: {
      ru: { translation: ru },
      en: { translation: en },
      es: { translation: es },
    },
    lng: lang,
    fallbackLng: "en",
    supportedLngs: ["ru", "en", "es"],
    interpolation: { escapeValue: false },
    returnNull: false,
    returnEmptyString: false,
    initAsync: false,
  });
  return instance;
}

export type { TFunction };
