// The save chain of a card editor: saves run strictly one after another, each sent with the
// version the previous one produced; while saves are pending, a card arriving with another version
// does not move the chain, and once none is pending the card's version is taken over.
import type { TFunction } from "i18next";
import { errorText } from "../foundation/errorText";

/** A save: sends the change with `version` as the expected one and answers the new version. */
export type Save = (version: number) => Promise<number>;

export class SaveChain {
  private current: number;
  private pending = 0;
  private tail: Promise<unknown> = Promise.resolve();

  constructor(version: number) {
    this.current = version;
  }

  get version(): number {
    return this.current;
  }

  get busy(): boolean {
    return this.pending > 0;
  }

  /** A fresh card's version: taken over only while no save is pending. */
  adopt(version: number): void {
    if (this.pending === 0) this.current = version;
  }

  /** Queues a save behind the others; resolves with the new version or rejects with the save's failure. */
  run(save: Save): Promise<number> {
    this.pending++;
    const result = this.tail.then(() => save(this.current));
    this.tail = result.then(
      (version) => {
        this.current = version;
        this.pending--;
      },
      () => {
        this.pending--;
      },
    );
    return result;
  }
}

/** The text key and values of a failed save: a version conflict has its own text. */
export function saveFailureText(message: string): { key: string; stale: boolean } {
  return /STALE_VERSION/i.test(message)
    ? { key: "misc.err.staleVersion", stale: true }
    : { key: "misc.saveFailed", stale: false };
}

/** The message of a failed save in the user's language. */
export function saveFailureMessage(error: unknown, t: TFunction): string {
  const failure = saveFailureText(error instanceof Error ? error.message : String(error));
  return failure.stale ? t(failure.key) : t(failure.key, { err: errorText(error, t) });
}
