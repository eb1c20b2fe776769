// The fields of a task that the card's editor and the create form share: title, status, priority,
// the dates and the repeat.
import { MenuItem, Stack, TextField } from "@mui/material";
import { useTranslation } from "react-i18next";
import type { TaskStatus } from "../../bridge/engineApi";
import { kTaskStatusText } from "../../lists/restoreStatus";
import { PlanningTitleField } from "../PlanningTitleField";
import { PickerLocale } from "./PickerLocale";
import { RepeatEditor } from "./RepeatEditor";
import type { TaskDraft } from "./taskDraft";
import { kPriorityLevels, kPriorityText, kTaskMenuOrder, priorityLevel } from "./taskRules";
import { WhenEditor } from "./WhenEditor";

export interface TaskFieldsProps {
  draft: TaskDraft;
  onChange(draft: TaskDraft): void;
  autoFocus?: boolean;
  /** Shown below the repeat settings (the saved rule in words). */
  ruleText?: string | null;
}

export function TaskFields({ draft, onChange, autoFocus, ruleText }: TaskFieldsProps) {
  const { t } = useTranslation();
  const set = (patch: Partial<TaskDraft>) => onChange({ ...draft, ...patch });
  return (
    <PickerLocale>
      <Stack spacing={2} sx={{ pt: 1 }}>
        <PlanningTitleField title={draft.title} autoFocus={autoFocus} onChange={(title) => set({ title })} />
        <Stack direction="row" spacing={1}>
          <TextField
            select
            size="small"
            sx={{ minWidth: 180 }}
            label={t("ed.task.status")}
            value={draft.status}
            onChange={(e) => set({ status: e.target.value as TaskStatus })}
          >
            {kTaskMenuOrder.map((status) => (
              <MenuItem key={status} value={status}>
                {t(kTaskStatusText[status])}
              </MenuItem>
            ))}
          </TextField>
          <TextField
            select
            size="small"
            sx={{ minWidth: 160 }}
            label={t("ed.task.priority")}
            value={priorityLevel(draft.priority)}
            onChange={(e) => set({ priority: Number(e.target.value) })}
          >
            {kPriorityLevels.map((level) => (
              <MenuItem key={level} value={level}>
                {t(kPriorityText[level])}
              </MenuItem>
            ))}
          </TextField>
        </Stack>
        <WhenEditor when={draft.when} onChange={(when) => set({ when })} />
        <RepeatEditor when={draft.when} repeat={draft.repeat} onChange={(repeat) => set({ repeat })} />
        {ruleText && <div data-testid="task-rule">{ruleText}</div>}
      </Stack>
    </PickerLocale>
  );
}
