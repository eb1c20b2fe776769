// Opens an address outside the app: a new browsing context without opener. (The desktop host's
// link opener takes over new-window requests and hands http, https, mailto and tel to the system.)
export function openExternal(address: string): void {
  window.open(address, "_blank", "noopener,noreferrer");
}
