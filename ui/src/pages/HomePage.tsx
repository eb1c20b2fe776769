// The home page: a block for each section that is switched on, with its first rows in the
// section's order, one title filter for all of them, and each block's refresh arrows.
import { Alert, Box, Button, Typography } from "@mui/material";
import { useMemo } from "react";
import { useTranslation } from "react-i18next";
import type { ItemRow } from "../bridge/engineApi";
import { CreateButton } from "../card/CreateButton";
import { familyOf } from "../card/relationRules";
import { errorText } from "../foundation/errorText";
import { usePrefsState } from "../foundation/prefs";
import { ActionRows } from "../lists/ActionRows";
import { FilterField, ToolRow } from "../lists/ListTools";
import { kAllItems } from "../lists/listQuery";
import { RefreshArrows } from "../lists/RefreshArrows";
import { sectionTypes } from "../lists/sectionTypes";
import { useAppliedFilter } from "../lists/titleFilter";
import { useNavField } from "../lists/useNavField";
import { menuSections } from "../shell/menuSections";
import { appNavigator } from "../shell/navigation";
import { kSectionRoutes, type SectionType } from "../shell/routes";
import { openItem } from "./SectionPage";
import { usePageRows } from "./usePageRows";

/** Rows a home block shows before "All". */
export const kHomeBlockRows = 12;

function HomeBlock({
  type,
  rows,
  trashed,
  onRefreshed,
}: {
  type: SectionType;
  rows: ItemRow[];
  trashed: ReadonlySet<string>;
  onRefreshed(): void;
}) {
  const { t } = useTranslation();
  return (
    <Box component="section" aria-label={t(`sections.${type}`)} sx={{ mb: 2 }}>
      <Box sx={{ display: "flex", alignItems: "center", gap: 1 }}>
        <Typography variant="h6" component="h2">
          {t(`sections.${type}`)}
        </Typography>
        <RefreshArrows section={type} onRefreshed={onRefreshed} />
        <CreateButton sections={[type]} />
        {rows.length > kHomeBlockRows && (
          <Button size="small" onClick={() => void appNavigator().navigate(kSectionRoutes[type])}>
            {t("ui.lists.more", { count: rows.length })}
          </Button>
        )}
      </Box>
      <ActionRows rows={rows.slice(0, kHomeBlockRows)} trashed={trashed} mode="section" onOpen={openItem} />
    </Box>
  );
}

export function HomePage() {
  const { t } = useTranslation();
  const { data } = usePrefsState();
  const [typed, setTyped] = useNavField("search:home");
  const filter = useAppliedFilter(typed);
  const sections = menuSections(data["sections.order"], data["sections.off"]).filter((type) => type !== "inbox");
  const types = useMemo(() => sections.flatMap(sectionTypes), [sections.join()]); // eslint-disable-line react-hooks/exhaustive-deps
  // The engine answers every section's rows in that section's order.
  const { listing, rows, trashed } = usePageRows({ ...kAllItems, types, sort: "each" }, filter, false);
  const blocks = useMemo(() => {
    const bySection = new Map<string, ItemRow[]>();
    for (const row of rows) {
      const section = familyOf(row.type);
      const list = bySection.get(section);
      if (list) list.push(row);
      else bySection.set(section, [row]);
    }
    return sections.map((type) => ({ type, rows: bySection.get(type) ?? [] })).filter((block) => block.rows.length > 0);
  }, [rows, sections.join()]); // eslint-disable-line react-hooks/exhaustive-deps

  return (
    <Box>
      <ToolRow>
        <FilterField value={typed} onChange={setTyped} />
      </ToolRow>
      {listing.error && <Alert severity="error">{errorText(listing.error, t)}</Alert>}
      {blocks.map((block) => (
        <HomeBlock
          key={block.type}
          type={block.type}
          rows={block.rows}
          trashed={trashed}
          onRefreshed={() => void listing.reload()}
        />
      ))}
      {!listing.loading && blocks.length === 0 && (
        <Box sx={{ color: "text.secondary", p: 2 }}>{t(filter.trim() ? "sec.common.notFound" : "sec.common.empty")}</Box>
      )}
    </Box>
  );
}
