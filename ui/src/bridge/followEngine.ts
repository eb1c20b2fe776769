// Keeps a value in step with the engine: the value its read operation answers, then every event
// that reports it. A read answered after a newer change (an event, or the user's own optimistic
// change) is stale and dropped.
import { engineCall, onEngineEvent } from "./bridgeClient";
import type { EngineEvent, EngineOp } from "./engineApi";
import type { Observable } from "../foundation/observable";

/** REQUIRES: `read` answers and `event` reports values of the observable's type. */
export function followEngine<T>(target: Observable<T>, read: EngineOp, event: EngineEvent): () => void {
  const stop = onEngineEvent(event, (value) => target.set(value as T));
  const asked = target.changeCount;
  engineCall(read, {} as never).then(
    (value) => {
      if (target.changeCount === asked) target.set(value as T);
    },
    (error: unknown) => console.warn(`[engine] не удалось прочитать ${read}`, error),
  );
  return stop;
}
