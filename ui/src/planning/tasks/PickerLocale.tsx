// The date pickers of the task screens in the interface's language: the date-fns calendar locale
// and the pickers' own texts follow the language the user chose.
import { AdapterDateFns } from "@mui/x-date-pickers/AdapterDateFns";
import { LocalizationProvider } from "@mui/x-date-pickers/LocalizationProvider";
import { enUS as enTexts, esES as esTexts, ruRU as ruTexts } from "@mui/x-date-pickers/locales";
import { enUS } from "date-fns/locale/en-US";
import { es } from "date-fns/locale/es";
import { ru } from "date-fns/locale/ru";
import type { ReactNode } from "react";
import { useTranslation } from "react-i18next";

const kPickerLocales = {
  ru: { calendar: ru, texts: ruTexts },
  en: { calendar: enUS, texts: enTexts },
  es: { calendar: es, texts: esTexts },
} as const;

export function PickerLocale({ children }: { children: ReactNode }) {
  const { i18n } = useTranslation();
  const locale = kPickerLocales[i18n.language as keyof typeof kPickerLocales] ?? kPickerLocales.en;
  return (
    <LocalizationProvider
      dateAdapter={AdapterDateFns}
      adapterLocale={locale.calendar}
      localeText={locale.texts.components.MuiLocalizationProvider.defaultProps.localeText}
    >
      {children}
    </LocalizationProvider>
  );
}
