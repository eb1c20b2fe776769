// Applies the interface language and the date/time settings, and hands the formatters to screens.
// A change of language, zone, clock or date order remounts everything below, so every text and
// every formatted date is drawn anew.
import { createContext, useContext, useEffect, useMemo, type ReactNode } from "react";
import { I18nextProvider } from "react-i18next";
import { createCatalogue } from "./i18n/i18n";
import {
  kBootLocale,
  makeFormatters,
  type ClockFormat,
  type DateOrder,
  type Formatters,
  type LocaleSettings,
} from "./dateFormat";
import { detectLanguage, isLanguage, kPreSignInLanguageKey, type Language } from "./language";
import { readText, writeText } from "./localStore";
import { Observable } from "./observable";
import { useObservable } from "../core/sessionStore";
import { engineCall, platformKind } from "../bridge/bridgeClient";
import { tellPrefsEnvironment, usePrefsState } from "./prefs";

let chosenByAddress = false;

function detectAtStart(): Language {
  if (typeof window === "undefined") return "en";
  const { lang, fromAddress } = detectLanguage({
    search: window.location.search,
    stored: readText(kPreSignInLanguageKey),
    browser: navigator.languages?.length ? navigator.languages : [navigator.language],
  });
  chosenByAddress = fromAddress;
  if (fromAddress) storePreSignInLanguage(lang);
  return lang;
}

// The page's own storage may not outlive the app (`--serve` gets a new address at every start),
// so on the desktop the engine keeps the choice as well.
function storePreSignInLanguage(lang: Language): void {
  writeText(kPreSignInLanguageKey, lang);
  if (platformKind() !== "desktop") return;
  engineCall("storage.set", { key: kPreSignInLanguageKey, value: lang }).catch((error: unknown) =>
    console.warn("[i18n] язык не сохранён", error),
  );
}

/** The language chosen before sign-in: detected once, changed by the sign-in screen's buttons. */
export const preSignInLanguage = new Observable<Language>(detectAtStart());

export function choosePreSignInLanguage(lang: Language): void {
  storePreSignInLanguage(lang);
  preSignInLanguage.set(lang);
}

/** On the desktop: takes the choice the engine kept, unless the address or the user chose since. */
export function followKeptPreSignInLanguage(): void {
  if (platformKind() !== "desktop" || chosenByAddress) return;
  const asked = preSignInLanguage.changeCount;
  engineCall("storage.get", { key: kPreSignInLanguageKey }).then(
    (kept) => {
      if (isLanguage(kept) && preSignInLanguage.changeCount === asked) {
        writeText(kPreSignInLanguageKey, kept);
        preSignInLanguage.set(kept);
      }
    },
    (error: unknown) => console.warn("[i18n] сохранённый язык не прочитан", error),
  );
}

interface LocaleContextValue extends Formatters {
  lang: Language;
  settings: LocaleSettings;
}

const LocaleContext = createContext<LocaleContextValue | null>(null);

export function useLocale(): LocaleContextValue {
  const value = useContext(LocaleContext);
  if (!value) throw new Error("useLocale outside LocaleProvider");
  return value;
}

export function LocaleProvider({ signedIn, children }: { signedIn: boolean; children: ReactNode }) {
  const pre = useObservable(preSignInLanguage);
  const { data } = usePrefsState();
  const usePrefsNow = signedIn && Object.keys(data).length > 0;
  const chosen = data["i18n.lang"];
  const lang: Language = usePrefsNow && isLanguage(chosen) ? chosen : pre;
  const settings: LocaleSettings = usePrefsNow
    ? {
        lang,
        zone: typeof data["time.zone"] === "string" ? (data["time.zone"] as string) : "auto",
        clock: (["auto", "24", "12"].includes(data["time.format"] as string) ? data["time.format"] : "auto") as ClockFormat,
        order: (["auto", "dmy", "mdy", "ymd"].includes(data["date.order"] as string) ? data["date.order"] : "auto") as DateOrder,
      }
    : // Before any preference is kept (a new account has none), dates follow the interface language.
      { ...kBootLocale, lang };
  const catalogue = useMemo(() => createCatalogue(lang), [lang]);
  useEffect(() => tellPrefsEnvironment(pre), [pre]);
  useEffect(() => {
    document.documentElement.lang = lang;
  }, [lang]);
  const signature = `${settings.lang}|${lang}|${settings.zone}|${settings.clock}|${settings.order}`;
  // The settings object is rebuilt on every render; its signature is what changes it.
  const value = useMemo(() => ({ lang, settings, ...makeFormatters(settings) }), [signature]); // eslint-disable-line react-hooks/exhaustive-deps
  return (
    <I18nextProvider i18n={catalogue}>
      <LocaleContext.Provider value={value}>
        <div key={signature} style={{ display: "contents" }}>
          {children}
        </div>
      </LocaleContext.Provider>
    </I18nextProvider>
  );
}
