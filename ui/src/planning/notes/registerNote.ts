// The note type: its icon, its card editor and its create form (both in modules of their own, so
// the rich-text editor loads only when a note is shown).
import { lazy } from "react";
import { kFeatureModules } from "../../lazy/featureModules";
import { registerItemType } from "../../shell/itemTypes";
import { listenOpenItem } from "./openItemEvent";
import { NoteIcon } from "./noteIcons";

registerItemType({
  type: "note",
  icon: NoteIcon,
  editor: lazy(kFeatureModules.noteEditor),
  createForm: lazy(() => import("./editor/NoteCreateForm")),
});
listenOpenItem();
