// The zone a timed task repeats in: every zone the engine knows, "name · GMT±h" at the task's
// moment, and the chosen zone's wall clock beside the typed time ("09:00 here is 03:00 New York").
import { Autocomplete, Box, TextField, Typography } from "@mui/material";
import { useEffect, useState } from "react";
import { useTranslation } from "react-i18next";
import { engineCall } from "../../bridge/bridgeClient";
import type { EngineOps } from "../../bridge/engineApi";
import { zoneLabel } from "./whenRules";

export type Zones = EngineOps["time.zones"][1];

/** The zones labelled at `at` (now when null), read while `enabled`. */
export function useZones(at: string | null, enabled: boolean): Zones | null {
  const [zones, setZones] = useState<Zones | null>(null);
  useEffect(() => {
    if (!enabled) return;
    let live = true;
    engineCall("time.zones", at ? { at } : {}).then(
      (answer) => live && setZones(answer),
      () => {},
    );
    return () => {
      live = false;
    };
  }, [at, enabled]);
  return zones;
}

export interface ZoneChooserProps {
  zones: Zones;
  zone: string;
  /** The moment the wall clock is shown for; null when no day is set. */
  at: string | null;
  /** The typed time the wall clock stands beside. */
  time: string;
  onChange(zone: string): void;
}

const cityOf = (zone: string) => (zone.split("/").pop() ?? zone).replace(/_/g, " ");

export function ZoneChooser({ zones, zone, at, time, onChange }: ZoneChooserProps) {
  const { t } = useTranslation();
  const [wall, setWall] = useState<string | null>(null);
  useEffect(() => {
    let live = true;
    setWall(null);
    if (at)
      engineCall("time.wallClock", { zone, at }).then(
        (clock) => live && setWall(clock),
        () => {},
      );
    return () => {
      live = false;
    };
  }, [zone, at]);
  const chosen = zones.zones.find((z) => z.name === zone) ?? null;
  return (
    <Box sx={{ display: "flex", alignItems: "center", gap: 2, flexWrap: "wrap" }}>
      <Autocomplete
        sx={{ minWidth: 300 }}
        size="small"
        options={zones.zones}
        value={chosen}
        getOptionLabel={zoneLabel}
        isOptionEqualToValue={(a, b) => a.name === b.name}
        onChange={(_, next) => next && onChange(next.name)}
        renderInput={(params) => <TextField {...params} label={t("ed.task.zone")} />}
      />
      {wall && (
        <Typography variant="body2" color="text.secondary" data-testid="zone-wall-clock">
          {t("ed.task.wallClock", { time, there: wall, zone: cityOf(zone) })}
        </Typography>
      )}
    </Box>
  );
}
