// What a list on screen asks the engine for, and the listing arguments that question becomes.
import type { ListArgs, TaskFilter } from "../bridge/engineApi";

export interface ListingQuery {
  /** Only these types; null for every type. */
  types: string[] | null;
  /** Keep hidden items and finished tasks, and drop the date window. */
  showAll: boolean;
  /** Keep only unlinked items (true) or only linked ones (false); null for both. */
  orphans: boolean | null;
  /** The neighbourhood of this item instead of the whole list. */
  host: string | null;
  /** The user's trash or hidden items instead of the live ones. */
  state: "trash" | "hidden" | null;
  /** The order the engine answers in: "each" section in its own, or the order of one section;
   * absent, the listing's own order. */
  sort?: string;
  /** The task section's "Due soon" or "High priority" filter. */
  taskFilter?: TaskFilter | null;
}

export const kAllItems: ListingQuery = { types: null, showAll: false, orphans: null, host: null, state: null };

/** Lists that do not show everything start at the first day of this month, local midnight, less 7 days. */
export function defaultWindowStart(now: Date): Date {
  return new Date(now.getFullYear(), now.getMonth(), 1 - 7);
}

/** The arguments of `list_my_core` for a query, as the home, section, neighbourhood and state listings send them. */
export function listArgs(query: ListingQuery, now: Date): ListArgs {
  if (query.state !== null) {
    return {
      p_show_all: true,
      p_types: null,
      p_orphans: null,
      p_host: query.host,
      p_desc: false,
      p_via_nested: false,
      p_from: null,
      p_to: null,
      p_state: query.state,
    };
  }
  return {
    p_show_all: query.showAll,
    p_types: query.types,
    p_orphans: query.orphans,
    p_host: query.host,
    p_desc: query.host === null,
    p_via_nested: false,
    p_from: query.showAll ? null : defaultWindowStart(now).toISOString(),
    p_to: null,
  };
}

/** The tag the engine records a read of for this listing, and so the tag its watch must carry. */
export function listingTag(query: ListingQuery): string {
  return query.host === null ? "list" : `host:${query.host}`;
}

/** The key families a section type covers: the type, its collection type and, for files, "folder". */
export function typeFamily(type: string): string[] {
  return type === "file" ? ["file", "file_folder", "folder"] : [type, `${type}_folder`];
}
