// The text key that names a page in the header's breadcrumbs; null for pages whose name comes from
// their content (an item's title, a user's name) or for the home page.
import { tk } from "../foundation/i18n/textKey";
import { itemTypeView } from "./itemTypes";
import type { Page } from "./routes";

export function pageLabel(page: Page): string | null {
  switch (page.name) {
    case "section":
      return itemTypeView(page.type).sectionKey;
    case "settings":
      return tk("nav.settings");
    case "users":
      return tk("nav.users");
    case "journal":
      return tk("nav.journal");
    case "hidden":
      return tk("nav.hidden");
    case "trash":
      return tk("nav.trash");
    case "admin":
      return tk("nav.admin");
    case "search":
      return tk("pg.search.title");
    case "profile":
      return tk("profile.title");
    default:
      return null;
  }
}
