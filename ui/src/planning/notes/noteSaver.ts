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
  private title: string;
  private savedHtml: string;

  constructor(
    private readonly chain: SaveChain,
    private readonly send: SendNote,
    start: { html: string; title: string },
  ) {
    this.savedHtml = start.html;
    this.title = start.title;
  }

  get lastSavedHtml(): string {
    return this.savedHtml;
  }

  private update(patch: Partial<NoteSaveState>): void {
    this.state.set({ ...this.state.get(), ...patch });
  }

  /** A change of the text (no title) or of the title. */
  edit(title?: string): void {
    this.title = title ?? this.title;
    this.update({ dirty: true, status: "editing" });
  }

  /** The stored body changed elsewhere while nothing was being edited. */
  takeSaved(html: string, title: string): void {
    this.savedHtml = html;
    this.title = title;
  }

  /**
   * Saves `html` (the text on screen, read only now: reading a long text on every key costs) when
   * something is dirty and no save runs. `untitled` stands for an empty title. Resolves true when
   * nothing is left unsaved afterwards.
   */
  async save(html: () => string, untitled: string, failureText: (e: unknown) => string): Promise<boolean> {
    const now = this.state.get();
    if (now.saving || !now.dirty) return !now.dirty && !now.saving;
    const sent = html();
    if (sent.length > kNoteBodyMax) {
      this.update({ status: "toolarge" });
      return false;
    }
    const title = this.title.trim() || untitled;
    this.update({ dirty: false, saving: true, status: "saving", error: null });
    try {
      await this.chain.run((version) => this.send(version, title, sent));
      this.savedHtml = sent;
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
    this.title = title;
    this.update({ dirty: false, status: "idle", error: null });
    return this.savedHtml;
  }
}
