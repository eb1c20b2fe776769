// @vitest-environment jsdom
import { describe, expect, it } from "vitest";
import { findLinks, linkifyHtml, linkifyText } from "./linkify";
import { asNoteHtml } from "./noteHtml";
import { isAllowedHref } from "./noteLinks";
import { prepareNoteHtml } from "./prepareNoteHtml";
import { sanitizeNoteHtml } from "./sanitizeNoteHtml";

const kId = "0b8e4c1a-2f3d-4e5f-8a9b-0c1d2e3f4a5b";
const html = (fragment: DocumentFragment) => {
  const div = document.createElement("div");
  div.append(fragment);
  return div.innerHTML;
};

describe("asNoteHtml", () => {
  it.each([
    ["a plain body of two lines", "1 < 2 & 3\r\nnext", "<p>1 &lt; 2 &amp; 3</p><p>next</p>"],
    ["one line without tags stays", "just <b text", "just <b text"],
    ["HTML stays", "<p>a</p>\n<p>b</p>", "<p>a</p>\n<p>b</p>"],
    ["a sign before a digit is no tag", "a <3\nb > c", "<p>a &lt;3</p><p>b &gt; c</p>"],
  ])("%s", (_, body, want) => expect(asNoteHtml(body)).toBe(want));
});

describe("the linkifier", () => {
  it.each([
    ["www with a trailing full stop", "see www.example.org.", [["www.example.org", "https://www.example.org"]]],
    ["a scheme, closing bracket left out", "(https://a.io/x?q=1)", [["https://a.io/x?q=1", "https://a.io/x?q=1"]]],
    ["quotes inside an address", 'at https://a.io/"q"x"', [['https://a.io/"q"x', 'https://a.io/"q"x']]],
    ["a number with plus, spaces and hyphens", "call +7 912 345-67-89 now", [["+7 912 345-67-89", "tel:+79123456789"]]],
    ["a bare run of 7 digits stays text", "code 1234567 here", []],
    ["ten digits without a plus", "(495) 123-4567", [["495) 123-4567", "tel:4951234567"]]],
    [
      "an e-mail address",
      "mail ann.lee+x@mail.example.com, thanks",
      [["ann.lee+x@mail.example.com", "mailto:ann.lee+x@mail.example.com"]],
    ],
    ["a Cyrillic address", "пишите ольге: ольга@пример.рф", [["ольга@пример.рф", "mailto:ольга@пример.рф"]]],
    ["no dot in the domain is no address", "user@localhost", []],
  ])("%s", (_, text, want) => {
    expect(findLinks(text).map((l) => [l.text, l.href])).toEqual(want);
  });

  it("builds links as nodes, so an address cannot become markup", () => {
    const div = document.createElement("div");
    div.append(linkifyText('go https://a.io/"><img src=x onerror=alert(1)> ok'));
    expect(div.querySelector("img")).toBeNull();
    const link = div.querySelector("a")!;
    expect(link.getAttribute("href")).toBe('https://a.io/">');
    expect(link.getAttribute("rel")).toBe("noopener noreferrer");
    expect(link.getAttribute("target")).toBe("_blank");
  });

  it("leaves addresses inside existing links alone and links the others", () => {
    const out = linkifyHtml('<p><a href="https://x.io">www.y.io</a> and www.z.io</p>');
    expect(out).toBe(
      '<p><a href="https://x.io">www.y.io</a> and <a href="https://www.z.io" target="_blank" rel="noopener noreferrer">www.z.io</a></p>',
    );
  });

  it("returns HTML without any candidate untouched", () => {
    const input = "<p>nothing 123456 here</p><p>";
    expect(linkifyHtml(input)).toBe(input);
  });

  it("takes linear time on long hostile runs", () => {
    const runs = ["a".repeat(100_000) + "@", "www." + "x".repeat(100_000), "1-".repeat(50_000), "a@".repeat(50_000)];
    for (const text of runs) {
      const started = performance.now();
      findLinks(text);
      expect(performance.now() - started).toBeLessThan(2_000);
    }
  });
});

describe("the sanitiser", () => {
  it.each([
    ["a script", "<p>a</p><script>window.ran=1</script>", "<p>a</p>"],
    ["an event handler", '<img src="https://a.io/i.png" onerror="alert(1)">', '<img src="https://a.io/i.png">'],
    ["an image from a non-web source", '<img src="x" onerror="alert(1)"><img src="data:image/png;base64,AA">', "<img><img>"],
    ["svg", '<svg><script>1</script><a href="https://a.io">x</a></svg><p>b</p>', "<p>b</p>"],
    ["an iframe", '<iframe src="https://a.io"></iframe><p>c</p>', "<p>c</p>"],
    ["style", '<style>p{position:fixed}</style><p style="position:fixed">d</p>', "<p>d</p>"],
    ["a javascript: link", '<a href="javascript:alert(1)">e</a>', "<a>e</a>"],
    ["a data: link", '<a href="data:text/html,x">f</a>', "<a>f</a>"],
    ["an item id that is no id", '<a data-item="../x" data-label="g">g</a>', '<a data-label="g">g</a>'],
    ["an item reference", `<a data-item="${kId}" data-label="h">h</a>`, `<a data-item="${kId}" data-label="h">h</a>`],
    [
      "a link gets its window rules",
      '<a href="mailto:a@b.io" target="_self" rel="opener">i</a>',
      '<a href="mailto:a@b.io" target="_blank" rel="noopener noreferrer">i</a>',
    ],
    ["a form and its input", '<form action="https://a.io"><input name="x"></form><p>j</p>', "<p>j</p>"],
  ])("drops %s", (_, input, want) => expect(html(sanitizeNoteHtml(input))).toBe(want));

  it.each([
    ["https://a.io", true],
    ["mailto:a@b.io", true],
    ["tel:+123", true],
    [`/item/${kId}`, true],
    ["/item/../admin", false],
    ["javascript:alert(1)", false],
    [" JavaScript:alert(1)", false],
    ["data:text/html,x", false],
    ["ftp://a.io", false],
  ])("judges the link %s", (href, want) => expect(isAllowedHref(href)).toBe(want));

  it("sanitises before linking: a plain body keeps its text as text", () => {
    expect(prepareNoteHtml("x@y.io <2\nwww.a.io")).toBe(
      '<p><a href="mailto:x@y.io" target="_blank" rel="noopener noreferrer">x@y.io</a> &lt;2</p>' +
        '<p><a href="https://www.a.io" target="_blank" rel="noopener noreferrer">www.a.io</a></p>',
    );
  });
});
