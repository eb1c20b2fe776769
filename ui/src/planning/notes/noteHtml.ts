// The stored form of a note's body: HTML, or an older plain text that is turned into paragraphs
// before it is shown or edited. Lengths count UTF-16 code units, as the server counts them.

/** The longest body the server keeps. */
export const kNoteBodyMax = 50_000;
/** The length from which the card shows the counter. */
export const kNoteCounterFrom = kNoteBodyMax - 2_000;

const kTagStart = /<[A-Za-z]/;

const escapeText = (line: string) => line.replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/>/g, "&gt;");

/** A plain body (a line feed and no tag) as one escaped paragraph per line; anything else unchanged. */
export function asNoteHtml(body: string): string {
  if (kTagStart.test(body) || !body.includes("\n")) return body;
  return body
    .split(/\r?\n/)
    .map((line) => `<p>${escapeText(line)}</p>`)
    .join("");
}
