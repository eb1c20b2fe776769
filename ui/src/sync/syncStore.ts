// What the page knows of the device copy's state: the sections with changes others made (orange
// refresh arrows), the sections whose preferences wait for a refresh, and the outbox (groups still
// sending and failed ones). Started once by the frame; every list and mark reads from here.
import { useSyncExternalStore } from "react";
import { engineCall, onEngineEvent, platformKind } from "../bridge/bridgeClient";
import type { LoadProgress, OutboxState, SessionSummary } from "../bridge/engineApi";
import { Observable } from "../foundation/observable";
import { typeFamily } from "../lists/listQuery";

export interface SyncView {
  /** Item types with changes others made that the views on screen do not show yet. */
  staleTypes: string[];
  /** Section types whose preferences changed elsewhere and wait for the section's refresh. */
  heldSections: string[];
  outbox: OutboxState;
  /** The session summary of the menu's marks and counts; null until read (or without one). */
  summary: SessionSummary | null;
  /** How far the first load of the device copy is (no copy on this device yet); else null. */
  firstLoad: LoadProgress | null;
}

const kSummaryDelayMs = 200;
const kSeenSummaryDelayMs = 100;

export const kQuietOutbox: OutboxState = { sending: 0, failed: [], failedTypes: [] };

const warn = (what: string) => (error: unknown) => console.warn(`[sync] ${what}`, error);

export class SyncStore {
  readonly view = new Observable<SyncView>({
    staleTypes: [],
    heldSections: [],
    outbox: kQuietOutbox,
    summary: null,
    firstLoad: null,
  });
  /** Whether the device has a copy already: only the first load shows its progress. */
  private hasCopy = true;
  /** Raised when the user asked for fresh rows: every list reads again. */
  readonly refreshed = new Observable<number>(0);

  start(): () => void {
    if (platformKind() === "web") return () => {};
    const stops = [
      onEngineEvent("sync.changes", (d) => this.patch({ staleTypes: d.staleTypes })),
      onEngineEvent("outbox.changed", (outbox) => {
        this.patch({ outbox });
        this.readSummarySoon(kSummaryDelayMs);
      }),
      onEngineEvent("sync.snapshot", () => this.readSummarySoon(kSummaryDelayMs)),
      onEngineEvent("sync.seen", () => this.readSummarySoon(kSeenSummaryDelayMs)),
      onEngineEvent("prefs.heldSections", (d) => this.patch({ heldSections: d.sections })),
      onEngineEvent("sync.progress", ({ progress }) => {
        if (!progress) this.hasCopy = true;
        this.patch({ firstLoad: this.hasCopy ? null : progress });
      }),
      () => clearTimeout(this.summaryTimer),
    ];
    this.readSummarySoon(0);
    this.readStale();
    engineCall("outbox.state", {}).then((outbox) => this.patch({ outbox }), warn("не удалось прочитать outbox.state"));
    engineCall("prefs.all", {}).then((all) => this.patch({ heldSections: all.heldSections }), warn("prefs.all"));
    return () => stops.forEach((stop) => stop());
  }

  /** Reads the stale sections again: every listing read changes them. */
  readStale(): void {
    engineCall("sync.state", {}).then((state) => {
      this.hasCopy = !state.active || state.meta !== null;
      this.patch({ staleTypes: state.staleTypes, firstLoad: this.hasCopy ? null : state.progress });
    }, warn("не удалось прочитать sync.state"));
  }

  /** True when a section of this type shows refresh arrows. */
  sectionStale(type: string): boolean {
    const { staleTypes, heldSections } = this.view.get();
    return heldSections.includes(type) || typeFamily(type).some((key) => staleTypes.includes(key));
  }

  /** The refresh arrows of a section: its views count as read, its held preferences apply. */
  async refreshSection(type: string): Promise<void> {
    await engineCall("sync.refreshType", { type });
    if (this.view.get().heldSections.includes(type)) await engineCall("prefs.applyHeld", { section: type });
    this.readStale();
    this.refreshed.set(this.refreshed.get() + 1);
  }

  /** The Refresh command: a full load of the copy, then every section shows what it brought. */
  async refreshAll(): Promise<void> {
    await engineCall("sync.refresh", {});
    const state = await engineCall("sync.state", {});
    const { heldSections } = this.view.get();
    for (const type of new Set([...state.staleTypes, ...heldSections])) {
      await engineCall("sync.refreshType", { type });
      if (heldSections.includes(type)) await engineCall("prefs.applyHeld", { section: type });
    }
    this.readStale();
    this.refreshed.set(this.refreshed.get() + 1);
  }

  /** Reads the session summary now (after answering an offer, say). */
  async readSummary(): Promise<void> {
    clearTimeout(this.summaryTimer);
    this.patch({ summary: await engineCall("items.session", {}) });
  }

  private summaryTimer: ReturnType<typeof setTimeout> | undefined;

  // The summary is read again 200 ms after the copy or the outbox changed, 100 ms after seen marks.
  private readSummarySoon(delay: number): void {
    clearTimeout(this.summaryTimer);
    this.summaryTimer = setTimeout(() => {
      engineCall("items.session", {}).then((summary) => this.patch({ summary }), warn("не удалось прочитать сводку"));
    }, delay);
  }

  private patch(change: Partial<SyncView>): void {
    this.view.set({ ...this.view.get(), ...change });
  }
}

export const syncStore = new SyncStore();

export function useSyncView(): SyncView {
  return useSyncExternalStore(syncStore.view.subscribe, syncStore.view.get);
}
