// The card's neighbours: one block per group in display order, inside it one list per section
// (empty slots included, so items of that type can be added there), each with its own +.
import { Box, IconButton, Stack, Typography } from "@mui/material";
import { useTranslation } from "react-i18next";
import type { ItemRow } from "../bridge/engineApi";
import { ItemList } from "../lists/ItemList";
import { RelationMark } from "../sync/OutboxMarks";
import { itemTypeView } from "../shell/itemTypes";
import { ItemRowLink } from "./ItemRowLink";
import type { AddChoice, DropEnd } from "./linkChoices";
import type { CardNeighbours, GroupSlot, NeighbourGroupName } from "./neighbourGroups";
import { familyOf } from "./relationRules";

export interface NeighbourGroupsProps {
  neighbours: CardNeighbours;
  /** The host's add choices; a slot's + offers those of its group and section. */
  choices: readonly AddChoice[];
  canLink: boolean;
  onAdd(choices: AddChoice[]): void;
  onOpen(id: string): void;
  onDropItem(dropped: DropEnd, target: DropEnd): void;
  /** Neighbours shown from the trash: marked, and not drop targets. */
  trashed: ReadonlySet<string>;
  /** The card's item: a link to it whose change failed shows its mark on the neighbour's row. */
  host: { id: string; title: string };
}

/** The heading of a group: the relation that brings its rows in, seen from the host. */
export const kGroupHeadings: Readonly<Record<NeighbourGroupName, string>> = {
  up: "misc.relation.within",
  upPrivate: "misc.relation.privateWithin",
  inText: "misc.relation.embeddedHost",
  attachedTo: "misc.relation.attached",
  down: "misc.relation.contains",
  downPrivate: "misc.relation.privateContains",
  textFiles: "misc.relation.embedded",
  attachments: "misc.relation.attached",
  here: "misc.relation.place",
  place: "misc.relation.place",
  attendees: "misc.relation.attendee",
  attends: "misc.relation.attendee",
  participant: "misc.relation.participant",
  side: "misc.relation.connected",
};

export function slotLabelKey(slot: Pick<GroupSlot, "section" | "ownCollection">): string {
  return slot.ownCollection
    ? `lite.coll.${slot.section}`
    : (itemTypeView(slot.section).sectionKey ?? `misc.typeName.${slot.section}`);
}

function Slot({
  slot,
  choices,
  canLink,
  onAdd,
  onOpen,
  onDropItem,
  trashed,
  host,
}: { slot: GroupSlot; choices: AddChoice[] } & Omit<NeighbourGroupsProps, "neighbours" | "choices">) {
  const { t } = useTranslation();
  return (
    <Box data-testid={`slot-${slot.section}`}>
      <Stack direction="row" alignItems="center">
        <Typography variant="subtitle2" sx={{ flexGrow: 1 }}>
          {t(slotLabelKey(slot))}
        </Typography>
        {canLink && choices.length > 0 && (
          <IconButton size="small" aria-label={`${t("ui.card.add")}: ${t(slotLabelKey(slot))}`} onClick={() => onAdd(choices)}>
            +
          </IconButton>
        )}
      </Stack>
      <ItemList
        rows={slot.rows}
        mode="host"
        onOpen={onOpen}
        aria-label={t(slotLabelKey(slot))}
        renderRow={(row: ItemRow) => (
          <Stack direction="row" alignItems="center">
            <Box sx={{ flexGrow: 1, minWidth: 0 }}>
              <ItemRowLink row={row} trashed={trashed.has(row.id)} onOpen={onOpen} onDropItem={onDropItem} />
            </Box>
            {row.rel_kind && (
              <RelationMark
                a={host.id}
                b={row.id}
                kind={row.rel_kind}
                names={{ a: host.title || t("pg.untitled"), b: row.title || t("pg.untitled") }}
              />
            )}
          </Stack>
        )}
      />
    </Box>
  );
}

export function NeighbourGroups({ neighbours, choices, ...rest }: NeighbourGroupsProps) {
  const { t } = useTranslation();
  return (
    <Stack spacing={2} data-testid="neighbour-groups">
      {neighbours.groups.map((group) => (
        <Box key={group.name} data-testid={`group-${group.name}`} component="section">
          <Typography variant="overline" color="text.secondary">
            {t(kGroupHeadings[group.name])}
          </Typography>
          {group.slots.map((slot) => (
            <Slot
              key={slot.section}
              slot={slot}
              choices={choices.filter((c) => c.group === group.name && familyOf(c.type) === slot.section)}
              {...rest}
            />
          ))}
        </Box>
      ))}
    </Stack>
  );
}
