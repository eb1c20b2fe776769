// "New event": title, the days and times with the all-day switch, the zone and the repeat, from
// the defaults the engine gives a new event; "Create" saves it.
import { tk } from "../../foundation/i18n/textKey";
import type { CreateFormProps } from "../../shell/itemTypes";
import { PlanningCreateForm } from "../PlanningCreateForm";
import { kEventKind } from "./eventKind";
import { EventFields } from "./EventFields";

export default function EventCreateForm(props: CreateFormProps) {
  return <PlanningCreateForm {...props} kind={kEventKind} Fields={EventFields} titleKey={tk("sec.events.createTitle")} />;
}
