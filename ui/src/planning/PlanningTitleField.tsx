// The title input of the task and event fields: empty stands for untitled, with the length counter.
import { TextField } from "@mui/material";
import { useTranslation } from "react-i18next";
import { kTitleMax, limitCounter } from "../card/inputLimits";

export interface PlanningTitleFieldProps {
  title: string;
  onChange(title: string): void;
  autoFocus?: boolean;
}

export function PlanningTitleField({ title, onChange, autoFocus }: PlanningTitleFieldProps) {
  const { t } = useTranslation();
  return (
    <TextField
      fullWidth
      autoFocus={autoFocus}
      label={t("pg.entity.nameLabel")}
      value={title}
      placeholder={t("ed.common.untitledPh")}
      inputProps={{ maxLength: kTitleMax }}
      helperText={limitCounter(title, kTitleMax)}
      onChange={(e) => onChange(e.target.value)}
    />
  );
}
