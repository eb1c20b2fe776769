// How an image of a note shows. Images from the web load without telling the site where they are
// shown; an image that names a stored file shows as its label, inert, until files can be opened.
import { Box } from "@mui/material";
import { NodeViewWrapper, type ReactNodeViewProps } from "@tiptap/react";
import { useTranslation } from "react-i18next";
import { ImageIcon } from "../noteIcons";

export function NoteImageView({ node }: ReactNodeViewProps) {
  const { t } = useTranslation();
  const file = node.attrs["data-file"] ?? node.attrs["data-variant"];
  const src = typeof node.attrs.src === "string" ? node.attrs.src : "";
  if (file || !src) {
    return (
      <NodeViewWrapper as="span" data-testid="note-image-file">
        <Box component="span" sx={{ opacity: 0.6, display: "inline-flex", alignItems: "center", gap: 0.25 }}>
          <ImageIcon fontSize="inherit" />
          {String(node.attrs["data-label"] ?? "") || t("ed.note.imageAlt")}
        </Box>
      </NodeViewWrapper>
    );
  }
  return (
    <NodeViewWrapper as="span">
      <Box
        component="img"
        src={src}
        alt={t("ed.note.imageAlt")}
        referrerPolicy="no-referrer"
        sx={{ maxWidth: "100%", verticalAlign: "bottom" }}
      />
    </NodeViewWrapper>
  );
}
