// The briefs of the items a note refers to. Requests made in one turn go to the engine as one
// `items.briefs` call (the engine keeps the answers; an unknown one is not kept and is asked again
// when a snapshot arrives or the window regains focus).
import { useEffect, useState } from "react";
import { engineCall, onEngineEvent } from "../../bridge/bridgeClient";
import type { ItemBrief } from "../../bridge/engineApi";

const kUnknown: ItemBrief = { unknown: true };

let pending: Map<string, Array<(brief: ItemBrief) => void>> | null = null;

async function flush(): Promise<void> {
  const batch = pending!;
  pending = null;
  const ids = [...batch.keys()];
  // A failed call says nothing about access: the references wait for a later answer.
  const answers = await engineCall("items.briefs", { ids }).catch(() => ids.map(() => kUnknown));
  ids.forEach((id, i) => batch.get(id)!.forEach((resolve) => resolve(answers[i] ?? null)));
}

/** The brief of one item; a row the answer lacks means no access. */
export function requestItemBrief(id: string): Promise<ItemBrief> {
  return new Promise((resolve) => {
    if (!pending) {
      pending = new Map();
      queueMicrotask(() => void flush());
    }
    const waiters = pending.get(id) ?? [];
    waiters.push(resolve);
    pending.set(id, waiters);
  });
}

export const isUnknownBrief = (brief: ItemBrief | undefined): brief is { unknown: true } =>
  brief !== undefined && brief !== null && "unknown" in brief;

/** The brief of `id` (undefined until it arrives), asked again while it is unknown. */
export function useItemBrief(id: string): ItemBrief | undefined {
  const [brief, setBrief] = useState<ItemBrief | undefined>(undefined);
  const [round, setRound] = useState(0);
  useEffect(() => {
    let live = true;
    void requestItemBrief(id).then((next) => live && setBrief(next));
    return () => {
      live = false;
    };
  }, [id, round]);
  const unknown = isUnknownBrief(brief);
  useEffect(() => {
    if (!unknown) return;
    const again = () => setRound((r) => r + 1);
    window.addEventListener("focus", again);
    const stop = onEngineEvent("sync.snapshot", again);
    return () => {
      window.removeEventListener("focus", again);
      stop();
    };
  }, [unknown]);
  return brief;
}
