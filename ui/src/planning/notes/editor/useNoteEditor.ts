// One note editor instance with the note schema; `onChange` hears every change the user makes
// (not the text the page puts in).
import { useEditor, type Editor } from "@tiptap/react";
import { useRef } from "react";
import { noteExtensions } from "./noteExtensions";

export function useNoteEditor({ editable, label, onChange }: { editable: boolean; label: string; onChange(html: string): void }) {
  const changed = useRef(onChange);
  changed.current = onChange;
  return useEditor({
    extensions: noteExtensions(),
    editable,
    immediatelyRender: true,
    shouldRerenderOnTransaction: false,
    editorProps: { attributes: { "aria-label": label, "data-testid": "note-body" } },
    onUpdate: ({ editor }) => changed.current(editor.getHTML()),
  });
}

/** Replaces the whole text without an undo step and without counting as the user's change. */
export function putNoteHtml(editor: Editor, html: string): void {
  editor.chain().setMeta("addToHistory", false).setContent(html, { emitUpdate: false }).run();
}
