// The messages between the sign-in forms and the captcha frame served from the app's web origin.
// Only messages from that origin and from that very frame count.

export const kCaptchaWatchdogMs = 15_000;

export interface CaptchaMessage {
  /** A new token, or null when the previous one expired or failed; undefined when not said. */
  token?: string | null;
  /** The frame's content height in pixels. */
  height?: number;
  error: boolean;
}

export function captchaFrameUrl(webOrigin: string, siteKey: string, lang: string): string {
  const url = new URL("/captcha", webOrigin);
  url.searchParams.set("k", siteKey);
  url.searchParams.set("hl", lang);
  return url.toString();
}

/** Reads a window message; null when it is not from the captcha frame or not a captcha message. */
export function parseCaptchaMessage(
  event: { origin: string; source: unknown; data: unknown },
  webOrigin: string,
  frame: unknown,
): CaptchaMessage | null {
  if (event.origin !== new URL(webOrigin).origin || !frame || event.source !== frame) return null;
  const data = event.data as Record<string, unknown> | null;
  if (!data || typeof data !== "object" || data.kv !== "captcha") return null;
  const message: CaptchaMessage = { error: data.error === true };
  if ("token" in data) message.token = typeof data.token === "string" && data.token ? data.token : null;
  if (typeof data.h === "number" && Number.isFinite(data.h)) message.height = data.h;
  return message;
}

export const kCaptchaResetMessage = { kv: "captcha-reset" } as const;
