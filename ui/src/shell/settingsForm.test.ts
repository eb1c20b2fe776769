import { describe, expect, it } from "vitest";
import { changedSettings, readSettings, weekdayName, zoneChoices, type SettingsValues } from "./settingsForm";

const defaults: SettingsValues = {
  "i18n.lang": "en",
  "time.zone": "auto",
  "time.format": "auto",
  "date.order": "auto",
  "cal.weekStart": 1,
  "ui.mode": "dark",
};

describe("settings form", () => {
  it("reads stored values and keeps defaults for absent or mistyped ones", () => {
    const read = readSettings(
      { "i18n.lang": "ru", "cal.weekStart": "0", "ui.mode": "light", "task.sortField": "name" },
      defaults,
    );
    expect(read).toEqual({ ...defaults, "i18n.lang": "ru", "ui.mode": "light" });
  });

  it("saves only what changed", () => {
    const draft = { ...defaults, "date.order": "ymd", "cal.weekStart": 0 };
    expect(changedSettings(defaults, draft)).toEqual([
      ["date.order", "ymd"],
      ["cal.weekStart", 0],
    ]);
    expect(changedSettings(defaults, { ...defaults })).toEqual([]);
  });

  it("offers auto first, then the platform's zones", () => {
    const zones = zoneChoices();
    expect(zones[0]).toBe("auto");
    expect(zones).toContain("Europe/Madrid");
  });

  it("names the week's first day in the chosen language", () => {
    expect([weekdayName(1, "en"), weekdayName(0, "ru"), weekdayName(1, "es")]).toEqual(["Monday", "воскресенье", "lunes"]);
  });
});
