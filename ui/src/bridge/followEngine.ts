// Keeps a value in step with the engine: the value its read operation answers, then every event
// that reports it. A read answered after a newer change (an event, or the user's own optimistic
// change) is stale and dropped.
import { engineCall, onEngineEvent } from "./bridgeClient";
import type { EngineEvent, EngineEvents, EngineOp, EngineOps } from "./engineApi";
import type { Observable } from "../foundation/observable";

export function followEngine<T, O extends EngineOp, E extends EngineEvent>(
  target: Observable<T>,
  read: O,
  fromRead: (answer: EngineOps[O][1]) => T,
  event: E,
  fromEvent: (data: EngineEvents[E], current: T) => T,
): () => void {
  const stop = onEngineEvent(event, (data) => target.set(fromEvent(data, target.get())));
  const asked = target.changeCount;
  engineCall(read, {} as EngineOps[O][0]).then(
    (answer) => {
      if (target.changeCount === asked) target.set(fromRead(answer));
    },
    (error: unknown) => console.warn(`[engine] не удалось прочитать ${read}`, error),
  );
  return stop;
}
