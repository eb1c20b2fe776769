// The Backend procedures the card calls, through the engine's `items.call`, with the answers typed.
import { engineCall } from "../bridge/bridgeClient";
import type { LinkState, NestingKin } from "./linkChoices";

const call = <T>(fn: string, args: Record<string, unknown>) => engineCall("items.call", { fn, args }) as Promise<T>;

// Kin answers are kept 10 s: a picker opened again at once need not ask again.
const kKinMillis = 10_000;
const kinCache = new Map<string, { at: number; kin: Promise<NestingKin | null> }>();

export const itemCalls = {
  createItem: (type: string, title: string) => call<string>("create_item", { p_type: type, p_title: title }),
  createTag: (name: string) => call<string>("create_tag", { p_name: name, p_color: null }),
  updateTitle: (id: string, version: number, title: string) =>
    call<number>("update_item", { p_id: id, p_expected_version: version, p_title: title, p_body: null }),
  link: (args: { p_from: string; p_to: string; p_kind: string }) => call<null>("link", args),
  history: (id: string) => engineCall("items.history", { items: [id], limit: 200 }).then((rows) => rows ?? []),
  /** Marks the item seen at its current version; true when the mark rose. */
  markSeen: (id: string) => engineCall("items.markSeen", { id }),
  /** The pair's relations and loops; null when unknown (the Backend decides then). */
  linkState: (a: string, b: string) => call<LinkState>("link_state", { p_a: a, p_b: b }).catch(() => null),
  /** The item's ancestors and descendants by nesting; null when unknown. */
  nestingKin(id: string): Promise<NestingKin | null> {
    const now = Date.now();
    const kept = kinCache.get(id);
    if (kept && now - kept.at < kKinMillis) return kept.kin;
    const kin = call<NestingKin>("nesting_kin", { p_item: id }).catch(() => null);
    kinCache.set(id, { at: now, kin });
    return kin;
  },
};
