// The one bridge client of the page: engine operations, native host commands and engine events,
// all over the host's `window.korvalenIpc`. Without that object the page runs as a plain web page:
// native commands and engine operations reject with "not a desktop app".
import type { EngineEvent, EngineEvents, EngineOp, EngineOps } from "./engineApi";

export type PlatformKind = "desktop" | "web";

/** The object the desktop host installs before any page script runs. */
export interface KorvalenIpc {
  invoke(command: string, args?: object | Uint8Array): Promise<unknown>;
  listen(handler: (event: string, data: unknown) => void): () => void;
}

declare global {
  interface Window {
    korvalenIpc?: KorvalenIpc;
  }
}

export const kNotDesktop = "not a desktop app";

/** Native commands the page may call; the credential-store commands are the engine's alone. */
export interface NativeCommands {
  set_window_bg: [{ r: number; g: number; b: number }, null];
  device_name: [Record<string, never>, string | null];
  resolve_map_link: [{ url: string }, string];
}

function ipc(): KorvalenIpc | undefined {
  return typeof window === "undefined" ? undefined : window.korvalenIpc;
}

/** The platform kind, checked anew at each call so a late bridge is still seen. */
export function platformKind(): PlatformKind {
  return ipc() ? "desktop" : "web";
}

function toError(reason: unknown): Error {
  if (reason instanceof Error) return reason;
  return new Error(typeof reason === "string" ? reason : String(reason));
}

async function invoke(command: string, args: object | Uint8Array): Promise<unknown> {
  const bridge = ipc();
  if (!bridge) throw new Error(kNotDesktop);
  try {
    return await bridge.invoke(command, args);
  } catch (reason) {
    throw toError(reason);
  }
}

/** Calls a native host command. Rejects with the host's error text, or "not a desktop app". */
export function nativeCommand<C extends keyof NativeCommands>(
  name: C,
  args: NativeCommands[C][0],
): Promise<NativeCommands[C][1]> {
  return invoke(name, args) as Promise<NativeCommands[C][1]>;
}

/** Calls an engine operation. Rejects with "CODE" or "CODE:detail", or "not a desktop app". */
export function engineCall<O extends EngineOp>(op: O, args: EngineOps[O][0]): Promise<EngineOps[O][1]> {
  return invoke(op, args) as Promise<EngineOps[O][1]>;
}

type Handler<E extends EngineEvent> = (data: EngineEvents[E]) => void;
const handlers = new Map<EngineEvent, Set<Handler<EngineEvent>>>();
let unlistenBridge: (() => void) | null = null;

function dispatch(event: string, data: unknown): void {
  handlers.get(event as EngineEvent)?.forEach((h) => h(data as EngineEvents[EngineEvent]));
}

/** Subscribes to one engine event; returns the unsubscribe function. No bridge: never fires. */
export function onEngineEvent<E extends EngineEvent>(event: E, handler: Handler<E>): () => void {
  let set = handlers.get(event);
  if (!set) handlers.set(event, (set = new Set()));
  set.add(handler as Handler<EngineEvent>);
  const bridge = ipc();
  if (!unlistenBridge && bridge) unlistenBridge = bridge.listen(dispatch);
  return () => {
    set!.delete(handler as Handler<EngineEvent>);
    if (![...handlers.values()].some((s) => s.size) && unlistenBridge) {
      unlistenBridge();
      unlistenBridge = null;
    }
  };
}
