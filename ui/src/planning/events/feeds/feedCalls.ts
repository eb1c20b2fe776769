// The engine's subscription operations, with their answers typed. They all need the connection:
// nothing of a subscription is queued, a failure comes back at once.
import { engineCall } from "../../../bridge/bridgeClient";

/** Refresh intervals a subscription offers, in hours. */
export const kRefreshHours = [1, 6, 24] as const;
export type RefreshHours = (typeof kRefreshHours)[number];

/** The state of one subscription. */
export interface FeedStatus {
  url: string;
  /** The last successful update (an ISO instant or epoch ms), null before the first. */
  ok_at: string | number | null;
  /** The code of the last attempt's failure, null when it succeeded. */
  error: string | null;
  /** Events received at the last success. */
  events: number;
  refresh_hours: RefreshHours;
}

/** What checking a new link against a subscription found. */
export interface FeedPreview {
  ok: boolean;
  error?: string;
  /** The new link looks like the same calendar. */
  same: boolean;
  matched: number;
  old_total: number;
  comments_lost: number;
  /** The calendar's own name in the feed. */
  name?: string;
}

declare module "../../../bridge/engineApi" {
  interface EngineOps {
    "feeds.subscribe": [{ title: string; url: string; parent?: string }, { id: string }];
    /** Null when the calendar is not a subscription. */
    "feeds.status": [{ calendar: string }, FeedStatus | null];
    "feeds.setRefresh": [{ calendar: string; hours: RefreshHours }, unknown];
    "feeds.refresh": [{ calendar: string }, unknown];
    "feeds.replace": [{ calendar: string; url: string }, unknown];
    "feeds.preview": [{ calendar: string; url: string }, FeedPreview];
  }
}

export const feedCalls = {
  /**
   * A new calendar subscribed to `url`, named `title` (the link itself when the name is blank).
   * The server creates it, so the device copy is brought up to date before the id is answered:
   * its card opens from the copy.
   */
  async subscribe(title: string, url: string): Promise<string> {
    const { id } = await engineCall("feeds.subscribe", { title: title.trim() || url.trim(), url: url.trim() });
    await engineCall("sync.checkStamp", {}).catch((e: unknown) => console.warn("[feeds] копия не обновлена", e));
    return id;
  },
  status: (calendar: string) => engineCall("feeds.status", { calendar }),
  setRefresh: (calendar: string, hours: RefreshHours) => engineCall("feeds.setRefresh", { calendar, hours }),
  refresh: (calendar: string) => engineCall("feeds.refresh", { calendar }),
  replace: (calendar: string, url: string) => engineCall("feeds.replace", { calendar, url: url.trim() }),
  preview: (calendar: string, url: string) => engineCall("feeds.preview", { calendar, url: url.trim() }),
};
