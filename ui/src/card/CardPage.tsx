// The card of one item (route /item/:id): the frame every type shares. It reads the card, marks
// the item seen, works out what the user may do, and shows the type's editor (or the generic title
// card), the neighbours grouped by relation, the access and history panels, mentions, and the
// outbox's failure panel for the item.
import {
  Alert,
  Box,
  Button,
  CircularProgress,
  Divider,
  FormControlLabel,
  IconButton,
  Menu,
  MenuItem,
  Stack,
  Switch,
  Tooltip,
  Typography,
} from "@mui/material";
import { Suspense, useCallback, useEffect, useMemo, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import { sessionStore, useObservable } from "../core/sessionStore";
import { errorText } from "../foundation/errorText";
import { usePref } from "../foundation/prefs";
import { BundleDialog } from "../lists/BundleDialog";
import type { BundleMode } from "../lists/bundle";
import { showNotice } from "../lists/notice";
import { itemTypeView } from "../shell/itemTypes";
import { appNavigator } from "../shell/navigation";
import { usePageCrumbs, type Crumb } from "../shell/pageCrumbs";
import { kSectionRoutes, type SectionType } from "../shell/routes";
import { AccessList } from "./AccessList";
import { AddDialog, type AddHost } from "./AddDialog";
import { cardPanelsOf } from "./cardPanels";
import { actionAllowed, isShared, type CardContext } from "./cardActions";
import { carriesItem, droppedItem, startItemDrag } from "./dragLink";
import { DropLinkDialog } from "./DropLinkDialog";
import { HistoryList } from "./HistoryList";
import { itemCalls } from "./itemCalls";
import { dropEndOf } from "./ItemRowLink";
import { cardAddChoices, type AddChoice, type DropEnd } from "./linkChoices";
import { MentionList } from "./MentionList";
import { cardNeighbours } from "./neighbourGroups";
import { NeighbourGroups, slotLabelKey } from "./NeighbourGroups";
import { OutboxFailure } from "./OutboxFailure";
import { familyOf } from "./relationRules";
import { SaveChain, saveFailureMessage } from "./saveChain";
import { TitleCard } from "./TitleCard";
import { useCardData } from "./useCardData";

// The version each item was last marked seen at in this window: a card opened again without a
// change of version marks nothing.
const seenAt = new Map<string, number>();

function useSeenMark(id: string, version: number | null): void {
  useEffect(() => {
    if (version === null || seenAt.get(id) === version) return;
    seenAt.set(id, version);
    itemCalls.markSeen(id).catch((e) => {
      seenAt.delete(id);
      console.warn("[seen] отметка просмотра не сохранена", e);
    });
  }, [id, version]);
}

function RefreshArrows({ onRefresh }: { onRefresh(): void }) {
  const { t } = useTranslation();
  const [hintOff, setHintOff] = usePref<boolean>("hint.refreshArrows.off", false);
  const [hintClosed, setHintClosed] = useState(false);
  return (
    <>
      <Tooltip title={t("nav.refreshStale")}>
        <IconButton color="warning" aria-label={t("nav.refreshStale")} data-testid="card-refresh" onClick={onRefresh}>
          ⟳
        </IconButton>
      </Tooltip>
      {!hintOff && !hintClosed && (
        <Alert
          severity="info"
          sx={{ mt: 1 }}
          action={
            <>
              <Button size="small" onClick={() => setHintClosed(true)}>
                {t("nav.refreshHintOk")}
              </Button>
              <Button size="small" onClick={() => void setHintOff(true)}>
                {t("nav.refreshHintNever")}
              </Button>
            </>
          }
        >
          {t("nav.refreshHint")}
        </Alert>
      )}
    </>
  );
}

export function CardPage({ id }: { id: string }) {
  const { t } = useTranslation();
  const session = useObservable(sessionStore.state);
  const [showHidden, setShowHidden] = useState(false);
  const [showTrash, setShowTrash] = useState(false);
  const [viaNested, setViaNested] = usePref<boolean>("contact.viaNested", false);
  const data = useCardData(id, { showHidden, showTrash, viaNested });
  const { card, group, neighbours, stale, reload } = data;
  const [liveTitle, setLiveTitle] = useState<string | null>(null);
  const [bundle, setBundle] = useState<BundleMode | null>(null);
  const [menuAnchor, setMenuAnchor] = useState<HTMLElement | null>(null);
  const [adding, setAdding] = useState<AddChoice[] | null>(null);
  const [drop, setDrop] = useState<{ dropped: DropEnd; target: DropEnd } | null>(null);
  const chain = useRef<SaveChain | null>(null);
  const navigate = useCallback((path: string) => void appNavigator().navigate(path), []);

  const item = card?.item ?? null;
  const version = item?.version ?? null;
  if (version !== null) {
    chain.current ??= new SaveChain(version);
    chain.current.adopt(version);
  }
  useSeenMark(id, version);

  const family = item ? familyOf(item.type) : null;
  const sectionPath = family && family in kSectionRoutes ? kSectionRoutes[family as SectionType] : null;
  const title = liveTitle ?? item?.title ?? "";
  const ownPersonCard = item?.type === "contact" && session.status?.profile_item_id === id;
  const crumbs: Crumb[] | null = item
    ? [
        ...(sectionPath ? [{ label: t(`sections.${family}`), link: sectionPath }] : []),
        { label: (title || t("pg.untitled")) + (ownPersonCard ? ` (${t("sec.people.youMark")})` : ""), link: null },
      ]
    : null;
  usePageCrumbs(crumbs);

  const ctx: CardContext | null = card
    ? {
        hostId: id,
        level: card.my_level,
        shared: isShared(card),
        hidden: data.hidden,
        trashed: card.trashed_at !== null,
        sending: group?.state === "sending",
        external: Boolean(card.external),
        showAll: showHidden,
        showTrash,
        viaNested,
        noAttach: card.item.type === "contact" && !["owner", "editor", null].includes(card.my_level),
      }
    : null;
  const host: AddHost | null = useMemo(
    () => (item ? { id: item.id, type: item.type, level: card?.my_level ?? null } : null),
    [item?.id, item?.type, card?.my_level], // eslint-disable-line react-hooks/exhaustive-deps
  );
  const grouped = useMemo(() => (item ? cardNeighbours(item.type, neighbours) : null), [item, neighbours]);
  const choices = useMemo(() => (item ? cardAddChoices(item.type, { tagPage: false }) : []), [item]);
  const linked = useMemo(() => new Set(neighbours.map((r) => r.id)), [neighbours]);
  const tags = neighbours.filter((r) => r.type === "tag");

  if (data.error && card === undefined) return <Alert severity="error">{errorText(data.error, t)}</Alert>;
  if (card === undefined) return <CircularProgress aria-label={t("common.loading")} />;
  if (card === null || !item || !ctx) return <Typography data-testid="card-not-found">{t("pg.entity.notFound")}</Typography>;

  const can = (action: Parameters<typeof actionAllowed>[1]) => actionAllowed(ctx, action);
  const canLink = can("link") && !ctx.noAttach;
  const Editor = itemTypeView(item.type).editor;

  const saveTitle = async (next: string) => {
    try {
      await chain.current!.run((v) => itemCalls.updateTitle(item.id, v, next));
      await reload();
    } catch (e) {
      showNotice(saveFailureMessage(e, t));
      throw e;
    }
  };
  const openBundle = (mode: BundleMode) => () => {
    setMenuAnchor(null);
    setBundle(mode);
  };
  const hostEnd = dropEndOf({ id: item.id, type: item.type, title: item.title, my_level: card.my_level }, t("pg.untitled"));

  return (
    <Stack spacing={2} data-testid="item-card" data-item-id={id}>
      {group?.state === "failed" && <OutboxFailure group={group} onDone={() => void reload()} onError={showNotice} />}
      <Stack
        direction="row"
        spacing={1}
        alignItems="flex-start"
        onDragOver={(e) => {
          if (canLink && carriesItem(e)) e.preventDefault();
        }}
        onDrop={(e) => {
          const dropped = droppedItem(e);
          if (!dropped || dropped.id === item.id) return;
          e.preventDefault();
          setDrop({ dropped, target: hostEnd });
        }}
      >
        <Box sx={{ flexGrow: 1, minWidth: 0 }}>
          {Editor ? (
            <Suspense fallback={<CircularProgress />}>
              <Editor itemId={item.id} version={item.version} stale={stale} onLiveTitle={setLiveTitle} />
            </Suspense>
          ) : (
            <TitleCard
              type={item.type}
              title={item.title ?? ""}
              canEdit={can("edit")}
              stale={stale}
              onSave={saveTitle}
              onLiveTitle={setLiveTitle}
            />
          )}
        </Box>
        <Tooltip title={t("ui.card.drag")}>
          <Box
            component="span"
            draggable
            data-testid="card-drag"
            sx={{ cursor: "grab", p: 1 }}
            onDragStart={(e) => startItemDrag(e, hostEnd)}
          >
            ⠿
          </Box>
        </Tooltip>
        {stale && <RefreshArrows onRefresh={() => void reload()} />}
        {canLink && (
          <IconButton aria-label={t("ui.card.add")} data-testid="card-add" onClick={() => setAdding(choices)}>
            +
          </IconButton>
        )}
        <IconButton aria-label={t("ui.card.menu")} data-testid="card-menu" onClick={(e) => setMenuAnchor(e.currentTarget)}>
          ⋮
        </IconButton>
      </Stack>
      {cardPanelsOf(item.type).map((Panel, i) => (
        <Suspense key={i} fallback={null}>
          <Panel itemId={item.id} onChanged={() => void reload()} />
        </Suspense>
      ))}
      {tags.length > 0 && (
        <Stack direction="row" spacing={1} data-testid="card-tags">
          {tags.map((tag) => (
            <Button key={tag.id} size="small" variant="outlined" onClick={() => navigate(`/tag/${tag.id}`)}>
              {tag.title || t("pg.untitled")}
            </Button>
          ))}
        </Stack>
      )}
      {grouped && (
        <NeighbourGroups
          neighbours={grouped}
          choices={choices}
          canLink={canLink}
          onAdd={setAdding}
          onOpen={(rowId) => navigate(`/item/${rowId}`)}
          onDropItem={(dropped, target) => setDrop({ dropped, target })}
          trashed={data.trashedNeighbours}
          host={{ id: item.id, title: item.title ?? "" }}
        />
      )}
      <Divider />
      {!ctx.external && (
        <section>
          <Typography variant="subtitle1">{t("sec.access.title")}</Typography>
          <AccessList
            card={card}
            me={{ id: session.user?.id ?? null, name: session.status?.display_name ?? null }}
            onOpen={navigate}
            onChanged={() => void reload()}
          />
        </section>
      )}
      <section>
        <Typography variant="subtitle1">{t("ui.card.history")}</Typography>
        <HistoryList itemId={item.id} version={item.version} onOpen={navigate} />
      </section>
      {grouped?.apart.map((section) => (
        <section key={section}>
          <Typography variant="subtitle2">{t(slotLabelKey({ section, ownCollection: false }))}</Typography>
        </section>
      ))}
      {card.mentions && card.mentions.length > 0 && <MentionList mentions={card.mentions} onOpen={navigate} />}

      <Menu anchorEl={menuAnchor} open={menuAnchor !== null} onClose={() => setMenuAnchor(null)}>
        <MenuItem disabled={!showHidden && data.heldNeighbours === 0}>
          <FormControlLabel
            control={<Switch size="small" checked={showHidden} onChange={(e) => setShowHidden(e.target.checked)} />}
            label={t("pg.entity.hidden")}
          />
        </MenuItem>
        <MenuItem disabled={!showTrash && !card.trash_links}>
          <FormControlLabel
            control={<Switch size="small" checked={showTrash} onChange={(e) => setShowTrash(e.target.checked)} />}
            label={t("pg.entity.trashLinks")}
          />
        </MenuItem>
        {ctx.trashed ? (
          <MenuItem onClick={openBundle("restore")}>{t("pg.trash.restore")}</MenuItem>
        ) : ctx.hidden ? (
          <MenuItem disabled={!can("unhide")} onClick={openBundle("unhide")}>
            {t("pg.hidden.restore")}
          </MenuItem>
        ) : (
          <MenuItem disabled={!can("hide")} onClick={openBundle("hide")}>
            {t("nav.toHide")}
          </MenuItem>
        )}
        {can("trash") && <MenuItem onClick={openBundle("trash")}>{t("ed.common.trash")}</MenuItem>}
        {item.type === "contact" && card.my_level === "owner" && (
          <MenuItem>
            <FormControlLabel
              control={<Switch size="small" checked={viaNested} onChange={(e) => void setViaNested(e.target.checked)} />}
              label={t("pg.entity.viaNested")}
            />
          </MenuItem>
        )}
      </Menu>
      {adding && host && (
        <AddDialog host={host} choices={adding} linked={linked} onClose={() => setAdding(null)} onLinked={() => void reload()} />
      )}
      {drop && (
        <DropLinkDialog
          dropped={drop.dropped}
          target={drop.target}
          onClose={() => setDrop(null)}
          onLinked={() => void reload()}
        />
      )}
      {bundle && (
        <BundleDialog
          mode={bundle}
          itemId={item.id}
          onClose={() => setBundle(null)}
          onApplied={() => void reload()}
          taskStatus={
            item.type === "task" ? { current: typeof card.details?.status === "string" ? card.details.status : null } : undefined
          }
        />
      )}
    </Stack>
  );
}
