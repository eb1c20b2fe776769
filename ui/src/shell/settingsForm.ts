// The settings page's form: the values it edits, read from the preferences with their defaults,
// and the keys that changed when the user saves.
import type { PrefData, PrefValue } from "../bridge/engineApi";

export interface SettingsValues {
  "i18n.lang": string;
  "time.zone": string;
  "time.format": string;
  "date.order": string;
  "cal.weekStart": number;
  "ui.mode": string;
}

export type SettingsKey = keyof SettingsValues;

export function readSettings(data: PrefData, defaults: SettingsValues): SettingsValues {
  const pick = <K extends SettingsKey>(key: K): SettingsValues[K] =>
    key in data && typeof data[key] === typeof defaults[key] ? (data[key] as SettingsValues[K]) : defaults[key];
  return {
    "i18n.lang": pick("i18n.lang"),
    "time.zone": pick("time.zone"),
    "time.format": pick("time.format"),
    "date.order": pick("date.order"),
    "cal.weekStart": pick("cal.weekStart"),
    "ui.mode": pick("ui.mode"),
  };
}

/** The entries of `draft` that differ from `saved`, in the form's order. */
export function changedSettings(saved: SettingsValues, draft: SettingsValues): [SettingsKey, PrefValue][] {
  return (Object.keys(draft) as SettingsKey[]).filter((k) => draft[k] !== saved[k]).map((k) => [k, draft[k]]);
}

/** Every zone the platform knows, after "auto"; the device's own zone when the list is unavailable. */
export function zoneChoices(): string[] {
  const supported = (Intl as { supportedValuesOf?: (key: string) => string[] }).supportedValuesOf;
  const zones = supported ? supported("timeZone") : [Intl.DateTimeFormat().resolvedOptions().timeZone];
  return ["auto", ...zones];
}

/** The name of a weekday (0 Sunday, 1 Monday) in the language. */
export function weekdayName(day: 0 | 1, lang: string): string {
  // 2026-12-13 was a Sunday.
  const date = new Date(Date.UTC(2026, 11, 13 + day, 12));
  return new Intl.DateTimeFormat(lang, { weekday: "long", timeZone: "UTC" }).format(date);
}
