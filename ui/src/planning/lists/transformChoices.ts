// What a checklist row can be turned into: the enabled sections' types and collections that the
// pair rules let be linked with a checklist, and the link that ties the new item to it.
import { sectionCreateChoices, type CreateChoice } from "../../card/createChoices";
import { pairRelation } from "../../card/relationRules";

const kTransformSections = ["task", "event", "note", "list", "place", "contact", "project", "space", "tag"];

/** The choices among `enabled` sections, in the fixed order; never a checklist itself. */
export function transformChoices(enabled: readonly string[], canCreate: (type: string) => boolean): CreateChoice[] {
  const sections = kTransformSections.filter((s) => enabled.includes(s));
  return sectionCreateChoices(sections, canCreate).filter((c) => c.type !== "list" && pairRelation(c.type, "list") !== null);
}

/** The `link` arguments from a new item of `type` to the checklist, in the direction the rule stores. */
export function transformLink(type: string, newId: string, listId: string) {
  const rule = pairRelation(type, "list");
  if (!rule) return null;
  const [from, to] = rule.from === "a" ? [newId, listId] : [listId, newId];
  return { p_from: from, p_to: to, p_kind: rule.kind };
}
