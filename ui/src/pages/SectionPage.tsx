// The page of one section (/tasks, /notes, ...): the section's items over the engine's listing,
// with the title filter, the sort menu, show-all, only unlinked, trash in lists, the held counter,
// the refresh arrows and the offers of access waiting above the items.
import { Alert, Box } from "@mui/material";
import { useMemo } from "react";
import { useTranslation } from "react-i18next";
import { prefsStore } from "../foundation/prefs";
import { CreateButton } from "../card/CreateButton";
import { ActionRows } from "../lists/ActionRows";
import { FilterField, FlagSwitch, HeldCounter, SortMenu, ToolRow, type SortChoice } from "../lists/ListTools";
import { kAllItems } from "../lists/listQuery";
import { OfferRows } from "../lists/OfferRows";
import { RefreshArrows } from "../lists/RefreshArrows";
import { sectionTypes } from "../lists/sectionTypes";
import { useSessionFlag } from "../lists/sessionFlags";
import { useAppliedFilter } from "../lists/titleFilter";
import { useNavField } from "../lists/useNavField";
import { errorText } from "../foundation/errorText";
import { itemTypeView, type SectionExtras } from "../shell/itemTypes";
import { appNavigator } from "../shell/navigation";
import { usePageRows } from "./usePageRows";

export const openItem = (id: string) => void appNavigator().navigate(`/item/${encodeURIComponent(id)}`);

const kNoExtras: SectionExtras = {};
const useNoExtras = () => kNoExtras;

export function SectionPage({ type }: { type: string }) {
  const { t } = useTranslation();
  // The page is drawn anew for another type, so the hook stays the same for its life.
  const extras = (itemTypeView(type).useSection ?? useNoExtras)();
  const [typed, setTyped] = useNavField(`search:page:${type}`);
  const filter = useAppliedFilter(typed);
  const [showAll, setShowAll] = useSessionFlag(`showAll.${type}`);
  const [orphans, setOrphans] = useSessionFlag(`orphans.${type}`);
  const [withTrash, setWithTrash] = useSessionFlag(`trash.${type}`);
  const types = useMemo(() => sectionTypes(type), [type]);
  // The engine answers the rows in the section's order and reads them again when it changes.
  const query = { ...kAllItems, types, showAll, orphans: orphans ? true : null, sort: type, ...extras.query };
  const { listing, rows, trashed } = usePageRows(query, filter, withTrash);
  const order = listing.orders[type];
  const held = types.reduce((sum, tp) => sum + (listing.held[tp] ?? 0), 0);

  // Only the preference that changed is written: the other keeps following its default.
  const setSort = (next: SortChoice) => {
    if (next.field !== order?.field) void prefsStore.set(`${type}.sortField`, next.field);
    if (next.dir !== order?.dir) void prefsStore.set(`${type}.sortDir`, next.dir);
  };

  return (
    <Box>
      <ToolRow>
        {extras.mark?.(listing)}
        <FilterField value={typed} onChange={setTyped} />
        {/* A type's own body keeps its own order and shows neither orphans nor the trash. */}
        {!extras.body && <SortMenu order={order} onChoose={setSort} />}
        <FlagSwitch label="ui.lists.showAll" on={showAll} onChange={setShowAll} />
        {!extras.body && <FlagSwitch label="ui.lists.orphans" on={orphans} onChange={setOrphans} />}
        {!extras.body && <FlagSwitch label="ui.lists.showTrash" on={withTrash} onChange={setWithTrash} />}
        {extras.tools}
        <RefreshArrows section={type} onRefreshed={() => void listing.reload()} />
        <CreateButton sections={[type]} />
      </ToolRow>
      {listing.error && <Alert severity="error">{errorText(listing.error, t)}</Alert>}
      {!showAll && !extras.body && <HeldCounter count={held} onShowAll={() => setShowAll(true)} />}
      <OfferRows types={types} />
      {extras.body ? (
        extras.body({ search: filter, onOpen: openItem })
      ) : (
        <ActionRows
          rows={rows}
          trashed={trashed}
          mode="section"
          onOpen={openItem}
          aria-label={t(`sections.${type}`)}
          empty={
            listing.loading ? null : (
              <Box sx={{ color: "text.secondary", p: 2 }}>
                {t(filter.trim() ? "sec.common.notFound" : (extras.emptyKey ?? "sec.common.empty"))}
              </Box>
            )
          }
        />
      )}
    </Box>
  );
}
