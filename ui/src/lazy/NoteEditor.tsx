// The note card's rich-text editor, loaded as a module of its own on first use.
export { default } from "../planning/notes/editor/NoteCard";
