// The events section's view buttons; the choice is kept in `event.display`.
import { ToggleButton, ToggleButtonGroup } from "@mui/material";
import { useTranslation } from "react-i18next";
import { usePref } from "../../foundation/prefs";
import { kEventViews, viewOf } from "./eventView";

export function ViewSwitch() {
  const { t } = useTranslation();
  const [stored, setStored] = usePref<string>("event.display", "list");
  const chosen = viewOf(stored);
  return (
    <ToggleButtonGroup
      size="small"
      exclusive
      value={chosen}
      onChange={(_, next: string | null) => next && void setStored(next)}
      data-testid="events-view-switch"
    >
      {kEventViews.map(({ view, label }) => (
        <ToggleButton key={view} value={view}>
          {t(label)}
        </ToggleButton>
      ))}
    </ToggleButtonGroup>
  );
}
