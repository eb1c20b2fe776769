// Everything a card reads from the engine: the item's card, its pending outbox group, its
// neighbourhood and whether the user has hidden it; read again when the outbox or the device copy
// changes. The card and the neighbourhood are registered as views, so changes others make wait
// behind the card's refresh arrows; `reload` reads them.
import { useCallback, useEffect, useRef, useState } from "react";
import { engineCall, onEngineEvent } from "../bridge/bridgeClient";
import type { ItemCard, Listing, ItemRow, OutboxGroup } from "../bridge/engineApi";

export interface CardData {
  /** Undefined while the first read runs; null when there is no such item for the user. */
  card: ItemCard | null | undefined;
  error: Error | null;
  group: OutboxGroup | null;
  neighbours: ItemRow[];
  /** Neighbours in the trash, listed while the "Trash in links" switch is on. */
  trashedNeighbours: ReadonlySet<string>;
  /** Neighbours the listing withheld (hidden ones); the "Hidden in relations" switch needs some. */
  heldNeighbours: number;
  hidden: boolean;
  stale: boolean;
  reload(): Promise<void>;
}

export interface CardReadOptions {
  showHidden: boolean;
  showTrash: boolean;
  viaNested: boolean;
}

async function readHidden(id: string): Promise<boolean> {
  const hidden = await engineCall("items.list", { args: { p_state: "hidden" } });
  return hidden.items.some((row) => row.id === id);
}

const sumHeld = (listing: Listing) => Object.values(listing.held ?? {}).reduce((a, b) => a + b, 0);

export function useCardData(id: string, options: CardReadOptions): CardData {
  const [card, setCard] = useState<ItemCard | null | undefined>(undefined);
  const [error, setError] = useState<Error | null>(null);
  const [group, setGroup] = useState<OutboxGroup | null>(null);
  const [neighbours, setNeighbours] = useState<ItemRow[]>([]);
  const [trashedNeighbours, setTrashed] = useState<ReadonlySet<string>>(new Set());
  const [heldNeighbours, setHeld] = useState(0);
  const [hidden, setHidden] = useState(false);
  const [stale, setStale] = useState(false);
  const reads = useRef(0);
  const { showHidden, showTrash, viaNested } = options;

  const reload = useCallback(async () => {
    const turn = ++reads.current;
    try {
      const [nextCard, nextGroup, listing, isHidden, inTrash] = await Promise.all([
        engineCall("items.card", { id }),
        engineCall("outbox.group", { item: id }),
        engineCall("items.list", { args: { p_host: id, p_show_all: showHidden, p_via_nested: viaNested } }),
        readHidden(id),
        showTrash ? engineCall("items.list", { args: { p_host: id, p_state: "trash" } }) : null,
      ]);
      if (turn !== reads.current) return;
      setCard(nextCard);
      setGroup(nextGroup);
      setNeighbours([...listing.items, ...(inTrash?.items ?? [])]);
      setTrashed(new Set(inTrash?.items.map((row) => row.id) ?? []));
      setHeld(sumHeld(listing));
      setHidden(isHidden || nextGroup?.ops.some((op) => op.act === "hide") === true);
      setError(null);
      if (nextCard) {
        const items = listing.items.map((row) => ({ id: row.id, type: row.type }));
        await Promise.all([
          engineCall("sync.watch", { tag: `card:${id}`, items: [{ id, type: "card" }], types: [] }),
          engineCall("sync.watch", { tag: `host:${id}`, items, types: [] }),
        ]);
        setStale(false);
      }
    } catch (e) {
      if (turn === reads.current) setError(e instanceof Error ? e : new Error(String(e)));
    }
  }, [id, showHidden, showTrash, viaNested]);

  useEffect(() => {
    void reload();
    // What others changed stays off screen behind the refresh arrows until the user asks for it;
    // the user's own changes (and a card nobody else touched) are read again at once.
    const readUnlessStale = async () => {
      try {
        const flags = await Promise.all([
          engineCall("sync.stale", { tag: `card:${id}` }),
          engineCall("sync.stale", { tag: `host:${id}` }),
        ]);
        if (flags.some(Boolean)) return setStale(true);
      } catch {
        // Without an answer the card is read again like a fresh one.
      }
      await reload();
    };
    const stops = [
      onEngineEvent("outbox.changed", () => void readUnlessStale()),
      onEngineEvent("sync.snapshot", () => void readUnlessStale()),
    ];
    return () => {
      stops.forEach((stop) => stop());
      void engineCall("sync.unwatch", { tag: `card:${id}` }).catch(() => {});
      void engineCall("sync.unwatch", { tag: `host:${id}` }).catch(() => {});
    };
  }, [id, reload]);

  return { card, error, group, neighbours, trashedNeighbours, heldNeighbours, hidden, stale, reload };
}
