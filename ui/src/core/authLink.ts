// Email links of the authentication service (password recovery, address confirmation) come back
// to the page's address with tokens in it. The page hands the address to the engine once and
// removes the tokens from the address bar and the history at once.
import { engineCall, platformKind } from "../bridge/bridgeClient";
import { Observable } from "../foundation/observable";

const kLinkParameters = [
  "access_token",
  "refresh_token",
  "expires_at",
  "expires_in",
  "token_type",
  "type",
  "error",
  "error_code",
  "error_description",
];

function parameters(url: URL): URLSearchParams {
  return new URLSearchParams(`${url.search.slice(1)}&${url.hash.slice(1)}`);
}

/** Whether the address is an email link's return: it carries tokens or the service's error. */
export function isAuthReturnLink(href: string): boolean {
  const params = parameters(new URL(href));
  return params.has("access_token") || params.has("error_code");
}

/** The address without the link's parameters; other parameters and the path stay. */
export function withoutAuthParameters(href: string): string {
  const url = new URL(href);
  for (const name of kLinkParameters) url.searchParams.delete(name);
  const hash = new URLSearchParams(url.hash.slice(1));
  for (const name of kLinkParameters) hash.delete(name);
  url.hash = hash.toString();
  return url.toString();
}

/** The engine's refusal of the last email link (an expired link, say), for the sign-in screen. */
export const authLinkError = new Observable<unknown>(null);

/** At start: passes an email link's return to the engine and clears it from the address. */
export function takeAuthReturnLink(): void {
  const href = window.location.href;
  if (platformKind() !== "desktop" || !isAuthReturnLink(href)) return;
  window.history.replaceState(window.history.state, "", withoutAuthParameters(href));
  engineCall("session.openLink", { url: href }).catch((error: unknown) => authLinkError.set(error));
}
