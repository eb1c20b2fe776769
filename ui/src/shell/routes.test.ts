import { describe, expect, it } from "vitest";
import { kSectionRoutes, matchRoute, pagePath, type Page, type RouteMatch } from "./routes";

const me = { ownUserId: "u-me" };

describe("route table", () => {
  it("resolves every route to its page or its redirect", () => {
    const table: [string, RouteMatch][] = [
      ["/", { page: { name: "home" } }],
      ["/tasks", { page: { name: "section", type: "task" } }],
      ["/inbox/", { page: { name: "section", type: "inbox" } }],
      ["/item/a1", { page: { name: "item", id: "a1" } }],
      ["/item/a%20b", { page: { name: "item", id: "a b" } }],
      ["/ext/a1", { redirect: "/item/a1" }],
      ["/tag/t1", { page: { name: "tag", id: "t1" } }],
      ["/user/u2", { page: { name: "user", id: "u2" } }],
      ["/user/u-me", { redirect: "/profile" }],
      ["/user/u-me/card", { page: { name: "personCard", id: "u-me" } }],
      ["/preview/o1", { page: { name: "preview", id: "o1" } }],
      ["/archive", { redirect: "/hidden" }],
      ["/admin", { page: { name: "admin", id: null } }],
      ["/admin/u3", { page: { name: "admin", id: "u3" } }],
      ["/settings", { page: { name: "settings" } }],
      // Anything else goes home: unknown paths, missing or malformed ids, the switched-off chats.
      ["/chats", { redirect: "/" }],
      ["/item", { redirect: "/" }],
      ["/item/", { redirect: "/" }],
      ["/item/%E0%A4%A", { redirect: "/" }],
      ["/item/a%2Fb", { redirect: "/" }],
      ["/item/a/b", { redirect: "/" }],
      ["/user/u2/other", { redirect: "/" }],
    ];
    for (const [path, expected] of table) expect(matchRoute(path, me), path).toEqual(expected);
  });

  it("leads every page back to a path that resolves to it", () => {
    const pages: Page[] = [
      { name: "home" },
      ...Object.keys(kSectionRoutes).map((type) => ({ name: "section", type }) as Page),
      { name: "item", id: "x y" },
      { name: "personCard", id: "u2" },
      { name: "admin", id: null },
      { name: "admin", id: "u3" },
      { name: "trash" },
      { name: "journal" },
    ];
    for (const page of pages) expect(matchRoute(pagePath(page), me)).toEqual({ page });
  });
});
