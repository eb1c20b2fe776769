import { describe, expect, it } from "vitest";
import { lastRouteKey, startRoute } from "./lastRoute";

describe("last route", () => {
  it("is kept under each user's own key", () => {
    expect(lastRouteKey("u1")).not.toBe(lastRouteKey("u2"));
    expect(lastRouteKey("u1").startsWith("route.")).toBe(true);
  });

  it("replaces only a start at the home page, and only with a path of this app", () => {
    const cases: [string, string | null, string | null][] = [
      ["/", "/tasks?q=a", "/tasks?q=a"],
      ["/", null, null],
      ["/", "/", null],
      ["/item/1", "/tasks", null],
      ["/", "//evil.example/x", null],
      ["/", "https://evil.example/", null],
    ];
    for (const [path, stored, expected] of cases) expect(startRoute(path, stored), `${path} ${stored}`).toBe(expected);
  });
});
