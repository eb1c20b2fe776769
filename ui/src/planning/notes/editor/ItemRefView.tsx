// How a reference to an item shows: the type's icon and the item's current title, a link inside
// the app; "no access" when the user may not see it; the stored label, dimmed, while unknown.
import { Box, Tooltip } from "@mui/material";
import { NodeViewWrapper, type ReactNodeViewProps } from "@tiptap/react";
import { useTranslation } from "react-i18next";
import { itemTypeView } from "../../../shell/itemTypes";
import { appNavigator } from "../../../shell/navigation";
import { isUnknownBrief, useItemBrief } from "../itemBriefs";

const kInert = { opacity: 0.6, cursor: "default" } as const;

export function ItemRefView({ node, editor }: ReactNodeViewProps) {
  const { t } = useTranslation();
  const id = String(node.attrs["data-item"] ?? "");
  const label = String(node.attrs["data-label"] ?? "");
  const brief = useItemBrief(id);

  if (brief === undefined || brief === null || isUnknownBrief(brief)) {
    const text = brief === null ? t("ed.note.refNoAccess") : label || "…";
    return (
      <NodeViewWrapper as="span" data-testid="item-ref" data-state={brief === null ? "no-access" : "unknown"}>
        <Box component="span" sx={kInert}>
          {text}
        </Box>
      </NodeViewWrapper>
    );
  }
  const view = itemTypeView(brief.type);
  const Icon = view.icon;
  const path = `/item/${id}`;
  return (
    <NodeViewWrapper as="span" data-testid="item-ref" data-state="shown">
      <Tooltip title={view.nameKey ? t(view.nameKey) : brief.type}>
        <Box
          component="a"
          href={path}
          sx={{ display: "inline-flex", alignItems: "center", gap: 0.25, verticalAlign: "bottom", color: "primary.main" }}
          onClick={(e: React.MouseEvent) => {
            e.preventDefault();
            if (!editor.isEditable) void appNavigator().navigate(path);
          }}
        >
          {Icon && <Icon fontSize="inherit" />}
          <Box component="span" sx={{ textDecoration: "underline" }}>
            {brief.title || t("ed.common.untitled")}
          </Box>
        </Box>
      </Tooltip>
    </NodeViewWrapper>
  );
}
