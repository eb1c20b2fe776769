// The app's route table: which page a path shows, and the paths that only lead elsewhere. The start
// gate comes before all of them; everything here sits inside the frame.

/** Item types that have a section page of their own, with its path. */
export const kSectionRoutes = {
  inbox: "/inbox",
  task: "/tasks",
  event: "/events",
  list: "/lists",
  note: "/notes",
  file: "/files",
  project: "/projects",
  space: "/spaces",
  place: "/places",
  contact: "/contacts",
  mail: "/mail",
  tag: "/tags",
} as const;

export type SectionType = keyof typeof kSectionRoutes;

export type Page =
  | { name: "home" }
  | { name: "section"; type: SectionType }
  | { name: "item"; id: string }
  | { name: "tag"; id: string }
  | { name: "user"; id: string }
  | { name: "personCard"; id: string }
  | { name: "preview"; id: string }
  | { name: "journal" }
  | { name: "trash" }
  | { name: "hidden" }
  | { name: "search" }
  | { name: "users" }
  | { name: "admin"; id: string | null }
  | { name: "profile" }
  | { name: "settings" };

/** What a path resolves to: a page, or another path that replaces the current entry. */
export type RouteMatch = { page: Page } | { redirect: string };

export interface RouteContext {
  /** The signed-in user's id: their own user page is the profile. */
  ownUserId: string | null;
}

const kFixedPages: Record<string, Page> = {
  "/": { name: "home" },
  "/journal": { name: "journal" },
  "/trash": { name: "trash" },
  "/hidden": { name: "hidden" },
  "/search": { name: "search" },
  "/users": { name: "users" },
  "/admin": { name: "admin", id: null },
  "/profile": { name: "profile" },
  "/settings": { name: "settings" },
};

const kSectionByPath = new Map<string, SectionType>(
  Object.entries(kSectionRoutes).map(([type, path]) => [path, type as SectionType]),
);

function decodeSegment(segment: string): string | null {
  try {
    const id = decodeURIComponent(segment);
    return id && !id.includes("/") ? id : null;
  } catch {
    return null;
  }
}

/** Resolves a path (without query or fragment) through the route table. */
export function matchRoute(path: string, context: RouteContext): RouteMatch {
  const trimmed = path.length > 1 ? path.replace(/\/+$/, "") : path;
  const fixed = kFixedPages[trimmed];
  if (fixed) return { page: fixed };
  if (trimmed === "/archive") return { redirect: "/hidden" };
  const section = kSectionByPath.get(trimmed);
  if (section) return { page: { name: "section", type: section } };

  const parts = trimmed.split("/").slice(1);
  const id = parts.length >= 2 ? decodeSegment(parts[1]) : null;
  if (id !== null) {
    const encoded = encodeURIComponent(id);
    if (parts.length === 2) {
      switch (parts[0]) {
        case "item":
          return { page: { name: "item", id } };
        case "ext":
          return { redirect: `/item/${encoded}` };
        case "tag":
          return { page: { name: "tag", id } };
        case "user":
          return id === context.ownUserId ? { redirect: "/profile" } : { page: { name: "user", id } };
        case "preview":
          return { page: { name: "preview", id } };
        case "admin":
          return { page: { name: "admin", id } };
      }
    }
    if (parts.length === 3 && parts[0] === "user" && parts[2] === "card") {
      return { page: { name: "personCard", id } };
    }
  }
  return { redirect: "/" };
}

/** The path of a page: the inverse of matchRoute for every page it yields. */
export function pagePath(page: Page): string {
  switch (page.name) {
    case "home":
      return "/";
    case "section":
      return kSectionRoutes[page.type];
    case "item":
    case "tag":
    case "user":
    case "preview":
      return `/${page.name}/${encodeURIComponent(page.id)}`;
    case "personCard":
      return `/user/${encodeURIComponent(page.id)}/card`;
    case "admin":
      return page.id === null ? "/admin" : `/admin/${encodeURIComponent(page.id)}`;
    default:
      return `/${page.name}`;
  }
}
