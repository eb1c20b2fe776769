// The guard against leaving unsaved changes. Editors register a dirty state with the text key of
// its message; while any is dirty, leaving the page (or a command that would discard the edits,
// such as a manual refresh) first asks "Unsaved changes" with the newest registered message.
import { tk } from "../foundation/i18n/textKey";
import { Observable } from "../foundation/observable";

export const kUnsavedCardMessage = tk("misc.unsaved.body");
export const kUnsavedPageMessage = tk("misc.unsaved.bodyPage");

/** The open question: its message key and the answer's callback. */
export interface UnsavedQuestion {
  message: string;
  answer(leave: boolean): void;
}

export class UnsavedGuard {
  private readonly dirty = new Map<symbol, string>();
  /** The question on screen, or null. */
  readonly question = new Observable<UnsavedQuestion | null>(null);

  /** Marks an editor dirty with its message key; returns the function that clears the mark. */
  markDirty(message: string = kUnsavedPageMessage): () => void {
    const id = Symbol("dirty");
    this.dirty.set(id, message);
    return () => void this.dirty.delete(id);
  }

  get isDirty(): boolean {
    return this.dirty.size > 0;
  }

  /**
   * Resolves true when the user may go on: nothing is dirty, or the user answered "Yes". A second
   * question while one is open answers the first one "No".
   */
  confirmLeave(): Promise<boolean> {
    if (!this.isDirty) return Promise.resolve(true);
    this.question.get()?.answer(false);
    const message = [...this.dirty.values()].at(-1)!;
    return new Promise((resolve) => {
      const question: UnsavedQuestion = {
        message,
        answer: (leave) => {
          if (this.question.get() !== question) return;
          this.question.set(null);
          if (leave) this.dirty.clear();
          resolve(leave);
        },
      };
      this.question.set(question);
    });
  }
}

export const unsavedGuard = new UnsavedGuard();
