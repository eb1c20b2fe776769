// The texts of list rows. A list brings thousands of rows into view while it scrolls, and
// useTranslation costs a copy of the whole i18n instance for every component that mounts it; so a
// list asks for the translation once and its rows read it from here.
import type { TFunction } from "i18next";
import { createContext, useContext, type ReactNode } from "react";
import { useTranslation } from "react-i18next";

const RowText = createContext<TFunction | null>(null);

/** Gives the rows inside it the list's translation; drawn again when the language changes. */
export function RowTextProvider({ children }: { children: ReactNode }) {
  const { t } = useTranslation();
  return <RowText.Provider value={t}>{children}</RowText.Provider>;
}

/** The translation for a row: the list's, else (a row drawn outside a list) its own. */
export function useRowText(): TFunction {
  const listed = useContext(RowText);
  // The provider is there or not for a row's whole life, so the hook order stays the same.
  return listed ?? useTranslation().t; // eslint-disable-line react-hooks/rules-of-hooks
}
