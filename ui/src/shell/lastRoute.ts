// The last route per user: path and query of the page on screen, kept by the engine under the
// user's own key, so that reopening the app at "/" returns to it for that user and nobody else.
import { engineCall } from "../bridge/bridgeClient";

export const lastRouteKey = (userId: string) => `route.last.${userId}`;

/** Where a start at `path` should go instead: the user's last route, or null to stay. */
export function startRoute(path: string, stored: string | null): string | null {
  if (path !== "/" || !stored || !stored.startsWith("/") || stored.startsWith("//") || stored === "/") return null;
  return stored;
}

export async function readLastRoute(userId: string): Promise<string | null> {
  try {
    return await engineCall("storage.get", { key: lastRouteKey(userId) });
  } catch (error) {
    console.warn("[nav] последний маршрут не прочитан", error);
    return null;
  }
}

export function writeLastRoute(userId: string, route: string): void {
  engineCall("storage.set", { key: lastRouteKey(userId), value: route }).catch((error: unknown) =>
    console.warn("[nav] последний маршрут не сохранён", error),
  );
}
