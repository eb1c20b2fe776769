// The one place where failures become words on the page. The app decides what a failure says: every
// failed bridge answer carries its `text` beside the code (docs/ipc.md), made by the engine's one
// function behind `errors.text`. Here the page only looks the key up in the user's language, so a
// failure can be shown while drawing. A failure without such a text (no bridge, the page's own) is
// shown as its message.
import type { TFunction } from "i18next";
import { engineCall } from "../bridge/bridgeClient";
import type { UserText } from "../bridge/engineApi";

function messageOf(error: unknown): string {
  if (error instanceof Error) return error.message;
  if (typeof error === "string") return error;
  if (error && typeof error === "object" && "message" in error) return String((error as { message: unknown }).message);
  return String(error);
}

function carriedText(error: unknown): UserText | null {
  if (!error || typeof error !== "object" || !("text" in error)) return null;
  const text = (error as { text: unknown }).text;
  if (!text || typeof text !== "object" || !("key" in text)) return null;
  return text as UserText;
}

/** Shows a user text in the user's language. */
function renderUserText(text: UserText, t: TFunction): string {
  if (text.key === null) return text.text;
  const main = t(text.key, text.values ?? {});
  return text.parts?.length ? main + text.parts.map((key) => t(key)).join("; ") : main;
}

/** Turns any failure into the text shown to the user. */
export function errorText(error: unknown, t: TFunction): string {
  return renderUserText(carriedText(error) ?? { key: null, text: messageOf(error).trim() }, t);
}

/**
 * A failure for a code that arrived inside an answer (a refused row of a batch), carrying the text
 * the engine makes of it, so it shows like a failed call.
 */
export async function failureOf(message: string): Promise<Error> {
  const error = new Error(message) as Error & { text?: UserText };
  error.text = await engineCall("errors.text", { message }).catch(() => undefined);
  return error;
}
