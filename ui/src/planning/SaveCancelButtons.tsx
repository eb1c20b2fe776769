// Save and Cancel under a card editor's fields: both wait for a change, Save also for a save under
// way and for a card that is out of date.
import { Button, Stack } from "@mui/material";
import { useTranslation } from "react-i18next";
import type { PlanningEditor } from "./usePlanningEditor";

export interface SaveCancelButtonsProps {
  editor: Pick<PlanningEditor<unknown, unknown>, "dirty" | "saving" | "save" | "cancel">;
  stale: boolean;
}

export function SaveCancelButtons({ editor, stale }: SaveCancelButtonsProps) {
  const { t } = useTranslation();
  return (
    <Stack direction="row" spacing={1}>
      <Button variant="contained" disabled={!editor.dirty || editor.saving || stale} onClick={() => void editor.save()}>
        {t("common.save")}
      </Button>
      <Button disabled={!editor.dirty || editor.saving} onClick={editor.cancel}>
        {t("common.cancel")}
      </Button>
    </Stack>
  );
}
