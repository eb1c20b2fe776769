// The create choices of a section or the home page: for each of its types, creating that type and
// creating its collection, each labelled with the section's name or the collection's name.
import { collectionOf } from "./relationRules";

export interface CreateChoice {
  type: string;
  /** The text key of the label; a collection's type name is shown capitalised. */
  labelKey: string;
  capitalise: boolean;
}

const kCreatableSections = new Set(["task", "event", "list", "note", "file", "project", "space", "place", "contact", "tag"]);

/**
 * The choices for `sections`, in their order; `canCreate` says whether this build has a create form
 * for a type (a registered one, or the generic form).
 */
export function sectionCreateChoices(sections: readonly string[], canCreate: (type: string) => boolean): CreateChoice[] {
  const choices: CreateChoice[] = [];
  for (const section of sections) {
    if (kCreatableSections.has(section) && canCreate(section)) {
      choices.push({ type: section, labelKey: `sections.${section}`, capitalise: false });
    }
    const collection = collectionOf(section);
    if (collection && collection !== "chat_folder" && canCreate(collection)) {
      choices.push({ type: collection, labelKey: `misc.typeName.${collection}`, capitalise: true });
    }
  }
  return choices;
}

export const capitalised = (text: string): string => text.charAt(0).toLocaleUpperCase() + text.slice(1);
