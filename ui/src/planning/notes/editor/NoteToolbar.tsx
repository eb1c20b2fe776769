// The editing toolbar: bold, italic, level-2 heading, bullet list, link and insert.
import { IconButton, Stack, Tooltip, Typography } from "@mui/material";
import type { Editor } from "@tiptap/react";
import { useEditorState } from "@tiptap/react";
import type { ReactNode } from "react";
import { useTranslation } from "react-i18next";
import { BoldIcon, BulletListIcon, InsertIcon, ItalicIcon, LinkIcon } from "../noteIcons";

interface ToolProps {
  label: string;
  active?: boolean;
  onClick(): void;
  children: ReactNode;
}

function Tool({ label, active = false, onClick, children }: ToolProps) {
  return (
    <Tooltip title={label}>
      <IconButton
        size="small"
        aria-label={label}
        aria-pressed={active}
        color={active ? "primary" : "default"}
        // Keeps the editor's selection: the button must not take the focus on press.
        onMouseDown={(e) => e.preventDefault()}
        onClick={onClick}
      >
        {children}
      </IconButton>
    </Tooltip>
  );
}

export function NoteToolbar({ editor, onLink, onInsert }: { editor: Editor; onLink(): void; onInsert(): void }) {
  const { t } = useTranslation();
  const active = useEditorState({
    editor,
    selector: ({ editor: e }) => ({
      bold: e.isActive("bold"),
      italic: e.isActive("italic"),
      heading: e.isActive("heading", { level: 2 }),
      bullets: e.isActive("bulletList"),
      link: e.isActive("link"),
    }),
  });
  const run = (command: (chain: ReturnType<Editor["chain"]>) => ReturnType<Editor["chain"]>) => () =>
    void command(editor.chain().focus()).run();
  return (
    <Stack direction="row" spacing={0.5} role="toolbar" aria-label={t("ed.note.tool.bar")} data-testid="note-toolbar">
      <Tool label={t("ed.note.tool.bold")} active={active.bold} onClick={run((c) => c.toggleBold())}>
        <BoldIcon fontSize="small" />
      </Tool>
      <Tool label={t("ed.note.tool.italic")} active={active.italic} onClick={run((c) => c.toggleItalic())}>
        <ItalicIcon fontSize="small" />
      </Tool>
      <Tool label={t("ed.note.tool.heading")} active={active.heading} onClick={run((c) => c.toggleHeading({ level: 2 }))}>
        <Typography component="span" sx={{ fontWeight: 700, fontSize: 14, lineHeight: "20px", width: 20 }}>
          H2
        </Typography>
      </Tool>
      <Tool label={t("ed.note.tool.bulletList")} active={active.bullets} onClick={run((c) => c.toggleBulletList())}>
        <BulletListIcon fontSize="small" />
      </Tool>
      <Tool label={t("ed.note.tool.link")} active={active.link} onClick={onLink}>
        <LinkIcon fontSize="small" />
      </Tool>
      <Tool label={t("ed.note.tool.insert")} onClick={onInsert}>
        <InsertIcon fontSize="small" />
      </Tool>
    </Stack>
  );
}
