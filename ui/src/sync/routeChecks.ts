// Every change of page asks the device copy to compare its stamp with the server's, at most once
// every 5000 ms.
import { engineCall, platformKind } from "../bridge/bridgeClient";

export const kRouteCheckGapMs = 5000;
let lastCheck = -Infinity;

export function checkStampOnRouteChange(now = performance.now()): void {
  if (platformKind() !== "desktop" || now - lastCheck < kRouteCheckGapMs) return;
  lastCheck = now;
  engineCall("sync.checkStamp", {}).catch((error: unknown) => console.warn("[sync] сверка не удалась", error));
}
