// A subscription's status as the panel shows it: read at once, then every 5 s while the fetcher
// has not answered yet (neither a success nor a failure), for at most 10 minutes after the last
// thing the user did, and never once the panel is gone.
import { useCallback, useEffect, useRef, useState } from "react";
import { feedCalls, type FeedStatus } from "./feedCalls";
import { feedPending } from "./feedTexts";

export const kPollMs = 5_000;
export const kPollForMs = 10 * 60_000;

export interface FeedStatusView {
  /** Undefined until the first answer; null when the calendar is not a subscription (or unknown). */
  status: FeedStatus | null | undefined;
  /** Reads the status again and polls anew for another 10 minutes while it is pending. */
  reload(): Promise<void>;
}

export function useFeedStatus(calendar: string): FeedStatusView {
  const [status, setStatus] = useState<FeedStatus | null | undefined>(undefined);
  // Counts finished reads, so a failed read while pending still schedules the next one.
  const [reads, setReads] = useState(0);
  const turn = useRef(0);
  const pollSince = useRef(Date.now());

  const read = useCallback(async () => {
    const mine = ++turn.current;
    try {
      const next = await feedCalls.status(calendar);
      if (mine === turn.current) setStatus(next);
    } catch (e) {
      // The panel keeps the last status it had; without one there is nothing to show.
      console.warn("[feeds] состояние подписки не прочитано", e);
      if (mine === turn.current) setStatus((last) => last ?? null);
    } finally {
      if (mine === turn.current) setReads((n) => n + 1);
    }
  }, [calendar]);

  const reload = useCallback(() => {
    pollSince.current = Date.now();
    return read();
  }, [read]);

  useEffect(() => {
    void reload();
    return () => {
      turn.current++;
    };
  }, [reload]);

  const pending = status ? feedPending(status) : false;
  useEffect(() => {
    if (!pending || Date.now() - pollSince.current >= kPollForMs) return;
    const timer = setTimeout(() => void read(), kPollMs);
    return () => clearTimeout(timer);
  }, [pending, reads, read]);

  return { status, reload };
}
