// The bottom notice: one transient message at a time, closed by itself after 6000 ms (not by a
// click elsewhere), with at most one action button.
import { useSyncExternalStore } from "react";
import { Observable } from "../foundation/observable";

export const kNoticeMs = 6000;

export interface Notice {
  text: string;
  action?: { label: string; run(): void };
  /** Set by the store: tells one notice from the next with the same text. */
  serial: number;
}

let serial = 0;
export const notices = new Observable<Notice | null>(null);

export function showNotice(text: string, action?: Notice["action"]): void {
  notices.set({ text, action, serial: ++serial });
}

export const useNotice = () => useSyncExternalStore(notices.subscribe, notices.get);
