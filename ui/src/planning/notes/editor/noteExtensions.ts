// The note's document schema for the editor: the usual text blocks and marks, links limited to the
// addresses a note may carry, images that may name a stored file, and references to items.
import { Node, mergeAttributes } from "@tiptap/core";
import Image from "@tiptap/extension-image";
import Link from "@tiptap/extension-link";
import { ReactNodeViewRenderer } from "@tiptap/react";
import StarterKit from "@tiptap/starter-kit";
import { isAllowedImageSrc, isEditorLinkValue } from "../noteLinks";
import { ItemRefView } from "./ItemRefView";
import { NoteImageView } from "./NoteImageView";

// An inline view the caret cannot enter: typing next to it goes into the text around it.
const kInlineView = { as: "span", attrs: { contenteditable: "false" } };

const plainAttribute = (name: string) => ({
  default: null,
  parseHTML: (element: HTMLElement) => element.getAttribute(name),
});

/** An inline reference to an item, stored as `<a data-item data-variant data-label>label</a>`. */
export const ItemRef = Node.create({
  name: "itemRef",
  group: "inline",
  inline: true,
  atom: true,
  selectable: true,
  addAttributes() {
    return {
      "data-item": plainAttribute("data-item"),
      "data-variant": plainAttribute("data-variant"),
      "data-label": { default: "", parseHTML: (element: HTMLElement) => element.getAttribute("data-label") ?? "" },
    };
  },
  // Ahead of the link mark's rule: a reference is an `a` too.
  parseHTML: () => [{ tag: "a[data-item]", priority: 1001 }],
  renderHTML: ({ HTMLAttributes }) => ["a", mergeAttributes(HTMLAttributes), String(HTMLAttributes["data-label"] ?? "")],
  renderText: ({ node }) => String(node.attrs["data-label"] ?? ""),
  addNodeView: () => ReactNodeViewRenderer(ItemRefView, kInlineView),
});

/** An inline image: a web address, or a stored file's variant (shown by the view). */
export const NoteImage = Image.extend({
  // A stored file's image has no address of its own: it is kept by its file and variant ids.
  parseHTML: () => [
    {
      tag: "img",
      getAttrs: (element: HTMLElement) =>
        isAllowedImageSrc(element.getAttribute("src") ?? "") || element.hasAttribute("data-file") ? null : false,
    },
  ],
  addAttributes() {
    return {
      ...this.parent?.(),
      "data-file": plainAttribute("data-file"),
      "data-variant": plainAttribute("data-variant"),
      "data-label": plainAttribute("data-label"),
    };
  },
  addNodeView: () => ReactNodeViewRenderer(NoteImageView, kInlineView),
}).configure({ inline: true, allowBase64: false });

export const NoteLink = Link.configure({
  openOnClick: true,
  autolink: true,
  linkOnPaste: true,
  defaultProtocol: "https",
  HTMLAttributes: { target: "_blank", rel: "noopener noreferrer" },
  isAllowedUri: (url) => isEditorLinkValue(url),
  shouldAutoLink: (url) => isEditorLinkValue(url),
});

export const noteExtensions = () => [StarterKit.configure({ link: false, underline: false }), NoteLink, NoteImage, ItemRef];
