// The allow-list a note's HTML passes before it is shown or edited: another device, another user
// or an old client may have written it. It is parsed into an inert document (never into the page),
// and what comes back is a fragment of nodes.
import DOMPurify, { type DOMPurify as Purifier } from "dompurify";
import { isAllowedHref, isAllowedImageSrc, isUuid } from "./noteLinks";

const kTags = ["p", "h1", "h2", "h3", "h4", "h5", "h6", "strong", "em", "s", "code", "pre", "blockquote"].concat([
  "ul",
  "ol",
  "li",
  "br",
  "hr",
  "a",
  "img",
  // Older spellings of the marks: the editor reads them as bold, italic and strike-through.
  "b",
  "i",
  "del",
  "strike",
]);
const kAttributes = ["href", "target", "rel", "src", "data-file", "data-variant", "data-item", "data-label"];
const kIdAttributes = new Set(["data-file", "data-variant", "data-item"]);

function attributeAllowed(element: Element, name: string, value: string): boolean {
  if (name === "href") return element.localName === "a" && isAllowedHref(value);
  if (name === "src") return element.localName === "img" && isAllowedImageSrc(value);
  if (kIdAttributes.has(name)) return isUuid(value);
  return true;
}

let purifier: Purifier | null = null;

function notePurifier(): Purifier {
  if (purifier) return purifier;
  const next = DOMPurify(window);
  next.addHook("uponSanitizeAttribute", (node, data) => {
    if (data.keepAttr && !attributeAllowed(node as Element, data.attrName, data.attrValue)) data.keepAttr = false;
  });
  // Links leave the app in a window of their own that cannot reach back into it.
  next.addHook("afterSanitizeAttributes", (node) => {
    if (node.nodeName !== "A") return;
    const link = node as Element;
    if (link.hasAttribute("href")) {
      link.setAttribute("target", "_blank");
      link.setAttribute("rel", "noopener noreferrer");
    } else {
      link.removeAttribute("target");
      link.removeAttribute("rel");
    }
  });
  purifier = next;
  return next;
}

/** The allowed part of `html` as nodes of the page's document, not yet attached anywhere. */
export function sanitizeNoteHtml(html: string): DocumentFragment {
  const fragment = notePurifier().sanitize(html, {
    ALLOWED_TAGS: kTags,
    ALLOWED_ATTR: kAttributes,
    ALLOW_DATA_ATTR: false,
    ALLOW_ARIA_ATTR: false,
    RETURN_DOM_FRAGMENT: true,
  });
  return fragment ?? document.createDocumentFragment();
}
