// The plug-in point of item types. A type brings its card editor, its list row, its icon and its
// create form by registering them here; the frame (menu, section pages, the card, the add
// choices) finds them through itemTypeView() and draws the generic parts for what a type leaves
// out. Adding a type means registering it, nothing else.
import type { ComponentType, ReactNode } from "react";
import type { ItemRow } from "../bridge/engineApi";
import type { ListingView } from "../lists/listingFeed";
import type { ListingQuery } from "../lists/listQuery";
import { tk } from "../foundation/i18n/textKey";

/** The row a type draws: the listing's row, its title never null. */
export type ItemRowView = Omit<ItemRow, "title"> & { title: string };

/** Where a list row is drawn: its own section, inside a host's card, or in the picker. */
export type ListMode = "section" | "host" | "pick";

export interface EditorProps {
  itemId: string;
  /** The version of the card on screen: the editor reads its item again when it changes. */
  version: number;
  /** Changes others made wait behind the card's refresh arrows: saving waits too. */
  stale: boolean;
  /** Follows the title while it is typed (the breadcrumbs show it); null when editing ends. */
  onLiveTitle(title: string | null): void;
}

export interface ListRowProps {
  row: ItemRowView;
  mode: ListMode;
  onOpen(id: string): void;
  /** Just trashed from this list: the row's own actions are off (the list offers Restore). */
  trashed?: boolean;
}

export interface CreateFormProps {
  /** The card the item is created from, to be linked with it; null from a section page. */
  hostId: string | null;
  /** Prefills the title (a checklist row turned into an item). */
  initialTitle?: string;
  onCreated(id: string): void;
  onCancel(): void;
}

export interface IconProps {
  fontSize?: "inherit" | "small" | "medium" | "large";
}

/** What a type adds to its section page. */
export interface SectionExtras {
  /** Merged into the section's listing query (a filter of the type's own). */
  query?: Partial<ListingQuery>;
  /** Drawn after the common tools (the type's filter chips). */
  tools?: ReactNode;
  /** Text key of an empty list while the type's own filter is on; the common text otherwise. */
  emptyKey?: string | null;
  /** A mark beside the tools, from the listing's answer (the tasks' alert). */
  mark?(listing: ListingView): ReactNode;
  /** The type's own view of its items in place of the item list (the events' list and grid). */
  body?(context: SectionBodyContext): ReactNode;
}

/** What a section's own body is drawn with. */
export interface SectionBodyContext {
  /** The title filter as applied. */
  search: string;
  onOpen(id: string): void;
}

/** A type's parts. Only `type` is required; the frame fills in the rest. */
export interface ItemTypeModule {
  type: string;
  icon?: ComponentType<IconProps>;
  /** The card's editor; without one the card is the generic title card. */
  editor?: ComponentType<EditorProps>;
  listRow?: ComponentType<ListRowProps>;
  createForm?: ComponentType<CreateFormProps>;
  /** A hook the type's section page calls on every draw (the same hook for the page's life). */
  useSection?: () => SectionExtras;
}

/** What the frame draws for a type: its own parts where it has them, else null for the generic ones. */
export interface ItemTypeView {
  type: string;
  /** Text key of the type's name ("task", "checklist"); null for a type this build does not know. */
  nameKey: string | null;
  /** Text key of its section's name ("Tasks"), when it has one. */
  sectionKey: string | null;
  icon: ComponentType<IconProps> | null;
  editor: ComponentType<EditorProps> | null;
  listRow: ComponentType<ListRowProps> | null;
  createForm: ComponentType<CreateFormProps> | null;
  useSection: (() => SectionExtras) | null;
}

const kTypeNames: Record<string, string> = {
  task: tk("misc.typeName.task"),
  event: tk("misc.typeName.event"),
  list: tk("misc.typeName.list"),
  note: tk("misc.typeName.note"),
  file: tk("misc.typeName.file"),
  project: tk("misc.typeName.project"),
  space: tk("misc.typeName.space"),
  place: tk("misc.typeName.place"),
  contact: tk("misc.typeName.contact"),
  chat: tk("misc.typeName.chat"),
  mail: tk("misc.typeName.mail"),
  tag: tk("misc.typeName.tag"),
  folder: tk("misc.typeName.folder"),
  note_folder: tk("misc.typeName.note_folder"),
  list_folder: tk("misc.typeName.list_folder"),
  mail_folder: tk("misc.typeName.mail_folder"),
  contact_folder: tk("misc.typeName.contact_folder"),
  chat_folder: tk("misc.typeName.chat_folder"),
  place_folder: tk("misc.typeName.place_folder"),
  event_folder: tk("misc.typeName.event_folder"),
};

const kSectionNames: Record<string, string> = {
  inbox: tk("sections.inbox"),
  task: tk("sections.task"),
  event: tk("sections.event"),
  list: tk("sections.list"),
  note: tk("sections.note"),
  folder: tk("sections.folder"),
  file: tk("sections.file"),
  project: tk("sections.project"),
  space: tk("sections.space"),
  place: tk("sections.place"),
  contact: tk("sections.contact"),
  chat: tk("sections.chat"),
  mail: tk("sections.mail"),
  tag: tk("sections.tag"),
};

export class ItemTypeRegistry {
  private readonly modules = new Map<string, ItemTypeModule>();

  /** Registers a type's parts; registering a type twice is a programming error. */
  register(module: ItemTypeModule): void {
    if (this.modules.has(module.type)) throw new Error(`item type ${module.type} is registered twice`);
    this.modules.set(module.type, module);
  }

  view(type: string): ItemTypeView {
    const m = this.modules.get(type);
    return {
      type,
      nameKey: kTypeNames[type] ?? null,
      sectionKey: kSectionNames[type] ?? null,
      icon: m?.icon ?? null,
      editor: m?.editor ?? null,
      listRow: m?.listRow ?? null,
      createForm: m?.createForm ?? null,
      useSection: m?.useSection ?? null,
    };
  }
}

export const itemTypes = new ItemTypeRegistry();

export const registerItemType = (module: ItemTypeModule) => itemTypes.register(module);
export const itemTypeView = (type: string) => itemTypes.view(type);
