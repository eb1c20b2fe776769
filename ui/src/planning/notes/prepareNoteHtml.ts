// What the editor is given to show a stored body: converted from plain text, sanitised and linked.
import { linkifyNodes } from "./linkify";
import { asNoteHtml } from "./noteHtml";
import { sanitizeNoteHtml } from "./sanitizeNoteHtml";

export function prepareNoteHtml(body: string): string {
  const fragment = sanitizeNoteHtml(asNoteHtml(body));
  linkifyNodes(fragment);
  const holder = document.createElement("div");
  holder.append(fragment);
  return holder.innerHTML;
}
