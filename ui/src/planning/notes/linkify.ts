// Turns web addresses, e-mail addresses and telephone numbers in text into links. The patterns
// are bounded (an address of at most 2 048 characters, a local part of 64, a domain of 253), so a
// long hostile text costs linear time. Links are built as nodes, never as HTML text, so nothing
// in a matched address can become markup.

// Letters are Latin, Greek and Cyrillic ones: Unicode property classes would make every scan
// several times slower.
const kLetter = String.raw`A-Za-z\u00C0-\u024F\u0370-\u03FF\u0400-\u04FF`;
const kWeb = String.raw`(?:https?:\/\/|www\.)[^\s<]{0,2039}[^\s<.,;:!?)"'\]]`;
const kEmail = String.raw`(?<![${kLetter}0-9._%+\-])[${kLetter}0-9._%+\-]{1,64}@[${kLetter}0-9.\-]{1,253}\.[${kLetter}]{2,63}`;
const kPhone = String.raw`(?<![\d+])\+?\d[\d\- ()]{6,40}\d`;
const kPattern = new RegExp(`(${kWeb})|(${kEmail})|(${kPhone})`, "g");
const kWorthScanning = /https?:\/\/|www\.|@|\d{7}/;

export interface FoundLink {
  start: number;
  end: number;
  text: string;
  href: string;
}

function phoneHref(text: string): string | null {
  const digits = text.replace(/\D/g, "").length;
  const plus = text.startsWith("+");
  return digits >= 10 || (plus && digits >= 8) ? `tel:${text.replace(/[^\d+]/g, "")}` : null;
}

/** The links in a plain text, in order. */
export function findLinks(text: string): FoundLink[] {
  const found: FoundLink[] = [];
  for (const match of text.matchAll(kPattern)) {
    const [whole, web, email] = match;
    const href = web ? (/^www\./i.test(web) ? `https://${web}` : web) : email ? `mailto:${email}` : phoneHref(whole);
    if (href) found.push({ start: match.index, end: match.index + whole.length, text: whole, href });
  }
  return found;
}

/** A link element as every linkified place writes it. */
export function linkElement(doc: Document, href: string, text: string): HTMLAnchorElement {
  const a = doc.createElement("a");
  a.setAttribute("href", href);
  a.setAttribute("target", "_blank");
  a.setAttribute("rel", "noopener noreferrer");
  a.textContent = text;
  return a;
}

/** A plain text as text nodes and links. */
export function linkifyText(text: string, doc: Document = document): DocumentFragment {
  return buildLinked(text, findLinks(text), doc);
}

function buildLinked(text: string, links: FoundLink[], doc: Document): DocumentFragment {
  const out = doc.createDocumentFragment();
  let at = 0;
  for (const link of links) {
    if (link.start > at) out.append(doc.createTextNode(text.slice(at, link.start)));
    out.append(linkElement(doc, link.href, link.text));
    at = link.end;
  }
  if (at < text.length) out.append(doc.createTextNode(text.slice(at)));
  return out;
}

/** Links the text nodes under `root` that are not already inside a link. */
export function linkifyNodes(root: Node): void {
  const doc = root.ownerDocument ?? (root as Document);
  const walker = doc.createTreeWalker(root, NodeFilter.SHOW_TEXT);
  const texts: Text[] = [];
  for (let node = walker.nextNode(); node; node = walker.nextNode()) {
    const text = node as Text;
    if (!text.parentElement?.closest("a") && kWorthScanning.test(text.data)) texts.push(text);
  }
  for (const text of texts) {
    const links = findLinks(text.data);
    if (links.length) text.replaceWith(buildLinked(text.data, links, doc));
  }
}

/** An HTML text with its addresses linked; an HTML text that cannot hold one comes back as it is. */
export function linkifyHtml(html: string): string {
  if (!kWorthScanning.test(html)) return html;
  const template = document.createElement("template");
  template.innerHTML = html;
  linkifyNodes(template.content);
  return template.innerHTML;
}
