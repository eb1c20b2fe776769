// The save state of an open note: what was last saved, whether the text on screen differs, and the
// status the card shows. Saves run one at a time through the editor's version chain; whatever is
// typed while a save is under way stays unsaved ("not saved", never "saved").
import { Observable } from "../../foundation/observable";
import type { SaveChain } from "../../card/saveChain";
import { kNoteBodyMax } from "./noteHtml";

export type NoteStatus = "idle" | "editing" | "saving" | "saved" | "error" | "toolarge";

export interface NoteSaveState {
  status: NoteStatus;
  dirty: boolean;
  saving: boolean;
  /** The failed save's message, shown in place of the status. */
  error: string | null;
}

/** Sends the note with the expected version; answers the new version. */
export type SendNote = (version: number, title: string, html: string) => Promise<number>;

export class NoteSaver {
  readonly state = new Observable<NoteSaveState>({ status: "idle", dirty: false, saving: false, error: null });
  private html: string;
  private title: string;
  private savedHtml: string;

  constructor(
    private readonly chain: SaveChain,
    private readonly send: SendNote,
    start: { html: string; title: string },
  ) {
    this.html = this.savedHtml = start.html;
    this.title = start.title;
  }

  get lastSavedHtml(): string {
    return this.savedHtml;
  }

  private update(patch: Partial<NoteSaveState>): void {
    this.state.set({ ...this.state.get(), ...patch });
  }

  /** A change of the text or the title. */
  edit(change: { html?: string; title?: string }): void {
    this.html = change.html ?? this.html;
    this.title = change.title ?? this.title;
    this.update({ dirty: true, status: "editing" });
  }

  /** The stored body changed elsewhere while nothing was being edited. */
  takeSaved(html: string, title: string): void {
    this.html = this.savedHtml = html;
    this.title = title;
  }

  /**
   * Saves the current text when it is dirty and no save runs. `untitled` stands for an empty title.
   * Resolves true when nothing is left unsaved afterwards.
   */
  async save(untitled: string, failureText: (e: unknown) => string): Promise<boolean> {
    const now = this.state.get();
    if (now.saving || !now.dirty) return !now.dirty && !now.saving;
    if (this.html.length > kNoteBodyMax) {
      this.update({ status: "toolarge" });
      return false;
    }
    const html = this.html;
    const title = this.title.trim() || untitled;
    this.update({ dirty: false, saving: true, status: "saving", error: null });
    try {
      await this.chain.run((version) => this.send(version, title, html));
      this.savedHtml = html;
      const dirty = this.state.get().dirty;
      this.update({ saving: false, status: dirty ? "editing" : "saved" });
      return !dirty;
    } catch (e) {
      this.update({ saving: false, dirty: true, status: "error", error: failureText(e) });
      return false;
    }
  }

  /** Puts back the last saved text and the given title; answers the text to show. */
  cancel(title: string): string {
    this.html = this.savedHtml;
    this.title = title;
    this.update({ dirty: false, status: "idle", error: null });
    return this.savedHtml;
  }
}
