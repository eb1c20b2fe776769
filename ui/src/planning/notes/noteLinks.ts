// Which addresses a note may carry: links to the web, mail, telephone and the app's own item
// pages; images from the web only. One place decides for the sanitiser, the editor and the link
// dialog alike.

export const kUuid = /^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$/i;

const kItemPath = /^\/item\/([0-9a-f-]{36})$/i;

/** True for http(s), mailto and tel addresses and for `/item/<uuid>`. */
export function isAllowedHref(href: string): boolean {
  const text = href.trim();
  const item = kItemPath.exec(text);
  if (item) return kUuid.test(item[1]);
  return /^(https?:\/\/|mailto:|tel:)/i.test(text) && !/[\u0000-\u001f]/.test(text);
}

/** True for the sources an image may show from: http(s) only. */
export function isAllowedImageSrc(src: string): boolean {
  return /^https?:\/\//i.test(src.trim());
}

export const isUuid = (text: string) => kUuid.test(text);

/** Link text the editor may turn into a link: an allowed address, or www.… and a@b.c that it completes. */
export function isEditorLinkValue(value: string): boolean {
  if (isAllowedHref(value)) return true;
  if (/^www\./i.test(value)) return isAllowedHref(`https://${value}`);
  return /^[^\s:/@]+@[^\s:/@]+$/.test(value);
}
