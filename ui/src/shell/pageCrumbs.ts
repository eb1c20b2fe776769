// Breadcrumbs a page sets for itself when its name comes from its content (an item's title): a
// list of {label, link}, the last one the page itself. The frame shows them while that page is on
// screen; a page clears them when it goes away.
import { useEffect } from "react";
import { Observable } from "../foundation/observable";

export interface Crumb {
  /** The text shown (already in the user's language). */
  label: string;
  /** Where it leads; null for the page itself. */
  link: string | null;
}

export const pageCrumbs = new Observable<readonly Crumb[] | null>(null);

/** Shows `crumbs` in the header while the calling page is mounted. */
export function usePageCrumbs(crumbs: readonly Crumb[] | null): void {
  const key = JSON.stringify(crumbs);
  useEffect(() => {
    pageCrumbs.set(crumbs);
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [key]);
  useEffect(() => () => pageCrumbs.set(null), []);
}
