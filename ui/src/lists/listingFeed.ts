// The rows of one list on screen, kept in step with the device copy. The feed reads the listing,
// tells the engine what the view shows (its watch), and reads again when the outbox or the copy
// changes. Changes other people made are not pulled in behind the user's back: while a type of
// the list is stale the rows stay as they are, and the section's refresh arrows bring them.
// A list asked for in its sections' order comes sorted by the engine, and is read again when one
// of those sections' sort preferences changes.
import { engineCall, onEngineEvent } from "../bridge/bridgeClient";
import type { ItemRow, PrefData, SortOrder } from "../bridge/engineApi";
import { Observable } from "../foundation/observable";
import { prefsStore } from "../foundation/prefs";
import { syncStore } from "../sync/syncStore";
import { listArgs, listingTag, type ListingQuery } from "./listQuery";

export interface ListingView {
  rows: ItemRow[];
  /** Per type, the rows the filters withheld. */
  held: Record<string, number>;
  /** Per section, the sort the rows are in (for a query with `sort`). */
  orders: Record<string, SortOrder>;
  /** With task rows: an open task shown is overdue or has missed occurrences. */
  taskAlert: boolean;
  /** True until the first answer. */
  loading: boolean;
  /** The failure of the last read (shown with errorText), null after a good one. */
  error: Error | null;
}

/** The performance mark set when a listing's answer arrives (the start of showing it). */
export const kAnswerMark = "korvalen:list-answer";

export const kNoListing: ListingView = { rows: [], held: {}, orders: {}, taskAlert: false, loading: true, error: null };

/** The sort preferences an order follows, as one comparable text. */
function sortPrefsKey(data: PrefData, sort: string): string {
  const wanted = (key: string) =>
    sort === "each"
      ? key.endsWith(".sortField") || key.endsWith(".sortDir")
      : key === `${sort}.sortField` || key === `${sort}.sortDir`;
  return JSON.stringify(
    Object.keys(data)
      .filter(wanted)
      .sort()
      .map((key) => [key, data[key]]),
  );
}

export interface FeedOptions {
  now?: () => Date;
  /** Whether the engine should watch this list for changes others make (default true); a
   * second listing shown inside another list's page leaves the watch to that list. */
  watch?: boolean;
  /** Whether rows wait for the refresh arrows while their types are stale (default true); the
   * trash and hidden pages follow every new copy. */
  holdStale?: boolean;
  /** Called with the time the engine took to answer, in milliseconds. */
  onAnswer?: (millis: number) => void;
}

export class ListingFeed {
  readonly view = new Observable<ListingView>(kNoListing);
  private reading = false;
  private readAgain = false;
  private stopped = false;
  private outboxKey = "";
  private sortKey = "";

  constructor(
    private readonly query: ListingQuery,
    private readonly options: FeedOptions = {},
  ) {}

  /** Reads now and follows the engine's changes until the returned function is called. */
  start(): () => void {
    const stops = [
      onEngineEvent("outbox.changed", (state) => {
        // The copy's replacement reports an unchanged outbox too; only the user's own changes
        // (something queued, sent or failed) read again.
        const key = JSON.stringify(state);
        if (key === this.outboxKey) return;
        this.outboxKey = key;
        void this.reload();
      }),
      syncStore.refreshed.subscribe(() => void this.reload()),
      onEngineEvent("sync.snapshot", () => {
        if (this.options.holdStale === false || !this.showsStaleType()) void this.reload();
      }),
    ];
    const sort = this.query.sort;
    if (sort) {
      this.sortKey = sortPrefsKey(prefsStore.state.get().data, sort);
      stops.push(
        onEngineEvent("prefs.changed", ({ data }) => {
          const key = sortPrefsKey(data ?? {}, sort);
          if (key === this.sortKey) return;
          this.sortKey = key;
          void this.reload();
        }),
      );
    }
    engineCall("outbox.state", {}).then(
      (state) => (this.outboxKey ||= JSON.stringify(state)),
      () => {},
    );
    void this.reload();
    return () => {
      this.stopped = true;
      stops.forEach((stop) => stop());
      if (this.options.watch !== false) engineCall("sync.unwatch", { tag: listingTag(this.query) }).catch(() => {});
    };
  }

  /** Reads the listing again; reads asked for while one runs are folded into one more. */
  async reload(): Promise<void> {
    if (this.reading) {
      this.readAgain = true;
      return;
    }
    this.reading = true;
    try {
      do {
        this.readAgain = false;
        await this.readOnce();
      } while (this.readAgain && !this.stopped);
    } finally {
      this.reading = false;
    }
  }

  private async readOnce(): Promise<void> {
    const now = this.options.now?.() ?? new Date();
    const asked = performance.now();
    try {
      const sort = this.query.sort;
      const watch = this.options.watch !== false;
      // The engine records the watch of the rows it answers: thousands of ids need not come back.
      const listing = await engineCall("items.list", {
        args: listArgs(this.query, now),
        ...(sort ? { sort } : {}),
        ...(watch ? { watch } : {}),
        ...(this.query.taskFilter ? { taskFilter: this.query.taskFilter } : {}),
      });
      if (this.stopped) return;
      this.options.onAnswer?.(performance.now() - asked);
      performance.mark(kAnswerMark);
      this.view.set({
        rows: listing.items,
        held: listing.held,
        orders: listing.orders ?? {},
        taskAlert: listing.taskAlert === true,
        loading: false,
        error: null,
      });
      if (watch) syncStore.readStale();
    } catch (error) {
      if (this.stopped) return;
      this.view.set({ ...this.view.get(), loading: false, error: error instanceof Error ? error : new Error(String(error)) });
    }
  }

  private showsStaleType(): boolean {
    const types = this.query.types ?? [...new Set(this.view.get().rows.map((row) => row.type))];
    return types.some((type) => syncStore.sectionStale(type));
  }
}
