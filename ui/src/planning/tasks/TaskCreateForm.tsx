// "New task": the title, the four statuses and the same date, zone and repeat editor as the card;
// the engine creates it (a new task never asks anything first).
import { tk } from "../../foundation/i18n/textKey";
import type { CreateFormProps } from "../../shell/itemTypes";
import { PlanningCreateForm } from "../PlanningCreateForm";
import { kTaskKind } from "./taskKind";
import { TaskFields } from "./TaskFields";

export default function TaskCreateForm(props: CreateFormProps) {
  return <PlanningCreateForm {...props} kind={kTaskKind} Fields={TaskFields} titleKey={tk("sec.tasks.createTitle")} />;
}
