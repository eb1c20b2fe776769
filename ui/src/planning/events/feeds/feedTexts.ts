// The words of a subscription's state: why fetching failed, and the one line that tells how the
// calendar stands.
import type { TFunction } from "i18next";
import type { FeedStatus } from "./feedCalls";

/** The text of a fetch error code; a code this build has no text for is shown as it came. */
export function feedErrorText(code: string, t: TFunction): string {
  if (code.startsWith("http_")) return t("sec.events.feed.err.http", { code });
  return t(`sec.events.feed.err.${code}`, { defaultValue: code });
}

export interface FeedStateLine {
  text: string;
  /** The last attempt failed: drawn as a warning. */
  warning: boolean;
}

/** The state line of a subscription; `fmtAt` writes the moment of the last success. */
export function feedStateLine(
  status: Pick<FeedStatus, "ok_at" | "error" | "events">,
  t: TFunction,
  fmtAt: (at: string | number) => string,
): FeedStateLine {
  const at = status.ok_at === null ? null : fmtAt(status.ok_at);
  if (status.error !== null) {
    const why = feedErrorText(status.error, t);
    return {
      text: at === null ? t("sec.events.feed.neverOk", { why }) : t("sec.events.feed.staleSince", { at, why }),
      warning: true,
    };
  }
  return {
    text: at === null ? t("sec.events.feed.waiting") : t("sec.events.feed.okAt", { at, count: status.events }),
    warning: false,
  };
}

/** Waiting for the first answer of the fetcher: neither a success nor a failure yet. */
export const feedPending = (status: FeedStatus) => status.ok_at === null && status.error === null;
