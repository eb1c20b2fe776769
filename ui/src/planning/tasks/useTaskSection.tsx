// What the task section adds to the section page: the "Due soon" and "High priority" chips (one at
// a time, kept per navigation entry), their empty texts, and the alert mark when a shown open task
// is overdue or has missed times.
import { Chip, SvgIcon, Tooltip } from "@mui/material";
import { useTranslation } from "react-i18next";
import type { TaskFilter } from "../../bridge/engineApi";
import { tk } from "../../foundation/i18n/textKey";
import { useNavField } from "../../lists/useNavField";
import type { SectionExtras } from "../../shell/itemTypes";

const kFilters: Array<{ filter: TaskFilter; label: string; empty: string }> = [
  { filter: "burning", label: tk("sec.tasks.filterBurning"), empty: tk("sec.tasks.noBurning") },
  { filter: "important", label: tk("sec.tasks.filterImportant"), empty: tk("sec.tasks.noImportant") },
];

function AlertMark() {
  const { t } = useTranslation();
  return (
    <Tooltip title={t("sec.tasks.alert")}>
      <SvgIcon color="error" fontSize="small" role="img" aria-label={t("sec.tasks.alert")} data-testid="task-alert">
        <path d="M1 21h22L12 2 1 21zm12-3h-2v-2h2v2zm0-4h-2v-4h2v4z" />
      </SvgIcon>
    </Tooltip>
  );
}

export function useTaskSection(): SectionExtras {
  const { t } = useTranslation();
  const [kept, setKept] = useNavField("taskFilter:page:task");
  const chosen = kFilters.find((f) => f.filter === kept) ?? null;
  return {
    query: { taskFilter: chosen?.filter ?? null },
    tools: kFilters.map((f) => (
      <Chip
        key={f.filter}
        label={t(f.label)}
        color={f === chosen ? "primary" : "default"}
        variant={f === chosen ? "filled" : "outlined"}
        aria-pressed={f === chosen}
        onClick={() => setKept(f === chosen ? "" : f.filter)}
      />
    )),
    emptyKey: chosen?.empty ?? null,
    mark: (listing) => (listing.taskAlert ? <AlertMark /> : null),
  };
}
