// The item types a section lists: its own type and its collection type.
const kCollectionType: Record<string, string> = {
  file: "folder",
  note: "note_folder",
  list: "list_folder",
  mail: "mail_folder",
  contact: "contact_folder",
  place: "place_folder",
  event: "event_folder",
};

export function sectionTypes(section: string): string[] {
  const collection = kCollectionType[section];
  return collection ? [section, collection] : [section];
}
