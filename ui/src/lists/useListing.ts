// A list's rows for a screen: one feed per query, started while the screen shows it.
import { useEffect, useMemo, useSyncExternalStore } from "react";
import { ListingFeed, type FeedOptions, type ListingView } from "./listingFeed";
import type { ListingQuery } from "./listQuery";

export interface Listing extends ListingView {
  /** Reads the listing again. */
  reload(): Promise<void>;
}

/** The listing of `query` while `enabled`; disabled, no rows and no reads. */
export function useListing(query: ListingQuery, options?: FeedOptions, enabled = true): Listing {
  const key = JSON.stringify(query);
  // eslint-disable-next-line react-hooks/exhaustive-deps -- the query's content is the key
  const feed = useMemo(() => new ListingFeed(query, options), [key]);
  useEffect(() => (enabled ? feed.start() : undefined), [feed, enabled]);
  const view = useSyncExternalStore(feed.view.subscribe, feed.view.get);
  return { ...view, reload: () => feed.reload() };
}
