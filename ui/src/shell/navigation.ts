// The app's one navigator and its navigation state. The state lives in the engine's session-scoped
// storage on the desktop, in the browser's session storage on a plain web page.
import { engineCall, platformKind } from "../bridge/bridgeClient";
import { NavState, kNavStateKey, type NavStateStorage } from "./navState";
import { Navigator } from "./navigator";
import { unsavedGuard } from "./unsavedGuard";

const engineStorage: NavStateStorage = {
  read: () => engineCall("storage.get", { key: kNavStateKey }),
  write: (text) => engineCall("storage.set", { key: kNavStateKey, value: text }).then(() => {}),
};

const sessionStore: NavStateStorage = {
  read: async () => window.sessionStorage.getItem(kNavStateKey),
  write: async (text) => window.sessionStorage.setItem(kNavStateKey, text),
};

let navigatorInstance: Navigator | null = null;
let navStateInstance: NavState | null = null;

/** The navigator of this window, made on first use. */
export function appNavigator(): Navigator {
  return (navigatorInstance ??= new Navigator(window, unsavedGuard));
}

/** The navigation state of this window, made and loaded on first use. */
export function appNavState(): NavState {
  if (!navStateInstance) {
    navStateInstance = new NavState(platformKind() === "desktop" ? engineStorage : sessionStore);
    void navStateInstance.load();
  }
  return navStateInstance;
}
