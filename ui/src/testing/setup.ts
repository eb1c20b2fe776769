// Every page test draws with the relation rules the engine answers (a copy the engine's own test
// keeps current), as the page does once it has loaded them.
import { setRelationRules, type RelationRules } from "../card/relationRules";
import table from "./relationRules.json";

setRelationRules(table as RelationRules);
