// Settings of language, time and appearance: changes are collected and saved together.
import { Alert, Button, MenuItem, Paper, Stack, TextField, ToggleButton, ToggleButtonGroup, Typography } from "@mui/material";
import { useEffect, useMemo, useState } from "react";
import { useTranslation } from "react-i18next";
import { errorText } from "../foundation/errorText";
import { kLanguages } from "../foundation/language";
import { useLocale } from "../foundation/LocaleProvider";
import { prefsStore, usePrefsState } from "../foundation/prefs";
import { changedSettings, readSettings, weekdayName, zoneChoices, type SettingsKey, type SettingsValues } from "./settingsForm";
import { tk } from "../foundation/i18n/textKey";
import { unsavedGuard } from "./unsavedGuard";
import { useBackCloses } from "./useBackCloses";

const kClockLabels: Record<string, string> = {
  auto: tk("settings.clockAuto"),
  "24": tk("settings.clock24"),
  "12": tk("settings.clock12"),
};
const kOrderLabels: Record<string, string> = {
  auto: tk("settings.dateOrderAuto"),
  dmy: tk("settings.dateOrderDmy"),
  mdy: tk("settings.dateOrderMdy"),
  ymd: tk("settings.dateOrderYmd"),
};

interface SettingSelectProps {
  label: string;
  value: string;
  options: [string, string][];
  onChange(value: string): void;
}

/** One choice of the form; Back closes its open list instead of leaving the page. */
function SettingSelect({ label, value, options, onChange }: SettingSelectProps) {
  const [open, setOpen] = useState(false);
  useBackCloses(open, () => setOpen(false));
  return (
    <TextField
      select
      label={label}
      value={value}
      onChange={(e) => onChange(e.target.value)}
      SelectProps={{ open, onOpen: () => setOpen(true), onClose: () => setOpen(false) }}
    >
      {options.map(([option, text]) => (
        <MenuItem key={option} value={option}>
          {text}
        </MenuItem>
      ))}
    </TextField>
  );
}

export function SettingsPage() {
  const { t } = useTranslation();
  const { lang } = useLocale();
  const { data } = usePrefsState();
  const systemLight = window.matchMedia?.("(prefers-color-scheme: light)").matches === true;
  const saved = useMemo(
    () =>
      readSettings(data, {
        "i18n.lang": lang,
        "time.zone": "auto",
        "time.format": "auto",
        "date.order": "auto",
        "cal.weekStart": 1,
        "ui.mode": systemLight ? "light" : "dark",
      }),
    [data, lang, systemLight],
  );
  const [draft, setDraft] = useState<SettingsValues>(saved);
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const zones = useMemo(zoneChoices, []);
  const changes = changedSettings(saved, draft);
  const dirty = changes.length > 0;
  useEffect(() => (dirty ? unsavedGuard.markDirty() : undefined), [dirty]);
  const edit = <K extends SettingsKey>(key: K, value: SettingsValues[K]) => setDraft({ ...draft, [key]: value });

  const save = async () => {
    setBusy(true);
    setError(null);
    try {
      for (const [key, value] of changes) await prefsStore.set(key, value);
    } catch (e) {
      setError(errorText(e, t));
    } finally {
      setBusy(false);
    }
  };

  const select = (key: SettingsKey, label: string, options: [string, string][]) => (
    <SettingSelect
      label={t(label)}
      value={String(draft[key])}
      options={options}
      onChange={(value) => edit(key, key === "cal.weekStart" ? Number(value) : value)}
    />
  );

  return (
    <Paper variant="outlined" sx={{ p: 2, maxWidth: 560 }}>
      <Stack spacing={2}>
        <Typography variant="h6">{t("settings.localeSection")}</Typography>
        {select(
          "i18n.lang",
          tk("settings.language"),
          kLanguages.map((l) => [l, t(`lang.${l}`)]),
        )}
        {select(
          "time.zone",
          tk("settings.timeZone"),
          zones.map((z) => [z, z === "auto" ? t("settings.timeZoneAuto") : z]),
        )}
        {select(
          "time.format",
          tk("settings.clock"),
          Object.entries(kClockLabels).map(([v, k]) => [v, t(k)]),
        )}
        {select(
          "date.order",
          tk("settings.dateOrder"),
          Object.entries(kOrderLabels).map(([v, k]) => [v, t(k)]),
        )}
        {select("cal.weekStart", tk("settings.weekStart"), [
          ["1", weekdayName(1, draft["i18n.lang"])],
          ["0", weekdayName(0, draft["i18n.lang"])],
        ])}
        <Typography variant="h6">{t("settings.themeSection")}</Typography>
        <ToggleButtonGroup exclusive size="small" value={draft["ui.mode"]} onChange={(_, mode) => mode && edit("ui.mode", mode)}>
          <ToggleButton value="light">{t("settings.theme.light")}</ToggleButton>
          <ToggleButton value="dark">{t("settings.theme.dark")}</ToggleButton>
        </ToggleButtonGroup>
        {error && <Alert severity="error">{error}</Alert>}
        <Button variant="contained" disabled={busy || changes.length === 0} onClick={() => void save()}>
          {t("settings.save")}
        </Button>
      </Stack>
    </Paper>
  );
}
