// The note's text as the card and the create form show it: the toolbar while editing, the text,
// and the link and insert dialogs the toolbar opens.
import { Box } from "@mui/material";
import { EditorContent, type Editor } from "@tiptap/react";
import { useState } from "react";
import { InsertDialog } from "./InsertDialog";
import { LinkDialog } from "./LinkDialog";
import { NoteToolbar } from "./NoteToolbar";

function applyLink(editor: Editor, href: string): void {
  if (!href) {
    editor.chain().focus().extendMarkRange("link").unsetLink().run();
  } else if (editor.state.selection.empty && !editor.isActive("link")) {
    editor
      .chain()
      .focus()
      .insertContent({ type: "text", text: href, marks: [{ type: "link", attrs: { href } }] })
      .run();
  } else {
    editor.chain().focus().extendMarkRange("link").setLink({ href }).run();
  }
}

const kTextStyle = {
  "& .tiptap": { outline: "none", lineHeight: 1.6, overflowWrap: "anywhere" },
  "& .tiptap > :first-of-type": { mt: 0 },
  "& .tiptap a": { color: "primary.main" },
  "& .tiptap blockquote": { borderLeft: 3, borderColor: "divider", pl: 2, ml: 0, color: "text.secondary" },
  "& .tiptap pre": { bgcolor: "action.hover", p: 1.5, borderRadius: 1, overflowX: "auto" },
  "& .tiptap code": { bgcolor: "action.hover", px: 0.5, borderRadius: 0.5, fontSize: "0.9em" },
  "& .tiptap .ProseMirror-selectednode": { outline: 2, outlineColor: "primary.main", borderRadius: 0.5 },
} as const;

// The dialogs leave the focus alone when they close (disableRestoreFocus): the editor takes it
// back itself with the selection where the change went, which a focus restored by the browser
// would move.
export function NoteBody({ editor, noteId, editing }: { editor: Editor; noteId: string | null; editing: boolean }) {
  const [linking, setLinking] = useState<string | null | false>(false);
  const [inserting, setInserting] = useState(false);
  return (
    <>
      {editing && (
        <NoteToolbar
          editor={editor}
          onLink={() => setLinking((editor.getAttributes("link").href as string | undefined) ?? null)}
          onInsert={() => setInserting(true)}
        />
      )}
      <Box
        sx={{
          ...kTextStyle,
          border: 1,
          borderColor: editing ? "primary.main" : "transparent",
          borderRadius: 1,
          px: editing ? 1.5 : 0,
          py: editing ? 1 : 0,
          "& .tiptap[contenteditable=true]": { minHeight: "8em" },
        }}
      >
        <EditorContent editor={editor} />
      </Box>
      {linking !== false && (
        <LinkDialog
          current={linking}
          onCancel={() => setLinking(false)}
          onApply={(href) => {
            setLinking(false);
            applyLink(editor, href);
          }}
        />
      )}
      {inserting && (
        <InsertDialog
          noteId={noteId}
          onClose={() => setInserting(false)}
          onPicked={(id) => {
            setInserting(false);
            editor
              .chain()
              .focus()
              .insertContent([
                { type: "itemRef", attrs: { "data-item": id, "data-label": "" } },
                { type: "text", text: " " },
              ])
              .run();
          }}
        />
      )}
    </>
  );
}
