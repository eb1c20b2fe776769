/*
 * Checks the sanitiser against hostile or malformed HTML, against notes in the editor's own form,
 * and against bodies nested too deep or not valid UTF-8. HostileCases and EditorNotes supply the
 * inputs, and the idempotence test reuses both sets. Sanitise unwraps the optional result for
 * cases that must be accepted; the refusal tests call SanitizeNoteHtml directly.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <vector>

#include "korvalen/model/note_html.h"

namespace korvalen::model {
namespace {

// Has the form the sanitiser demands: 36 characters, with dashes at positions 8, 13, 18 and 23 and
// hex digits elsewhere.
constexpr const char* kUuid = "0b7e6c1e-5a4f-4c1a-9e43-1f2a3b4c5d6e";
// The order matters, as results are compared as text: the sanitiser adds a missing target before a
// missing rel.
constexpr const char* kLinkAttrs = "target=\"_blank\" rel=\"noopener noreferrer\"";

struct Case {
  std::string html;
  std::string sanitised;
};

std::string Sanitise(const std::string& html) {
  const auto out = SanitizeNoteHtml(html);
  // EXPECT rather than ASSERT, because a fatal assertion cannot be used in a function that returns
  // a value. A refused input is reported here and goes on as "".
  EXPECT_TRUE(out.has_value());
  return out.value_or("");
}

// Notes as the editor writes them, separated by lines "====".
std::vector<std::string> EditorNotes() {
  // The macro must be a string literal, since it is joined to the path at compile time. Binary
  // mode keeps the line ends as they are, which a byte-for-byte comparison needs.
  std::ifstream file(KORVALEN_TEXT_TESTDATA "/editor_notes.html", std::ios::binary);
  std::stringstream text;
  text << file.rdbuf();
  std::vector<std::string> notes;
  std::string all = text.str();
  // There is no step expression: each round cuts the note it found off the front, so the search
  // starts again at the beginning and ends when no separator is left.
  for (std::size_t at; (at = all.find("\n====\n")) != std::string::npos;) {
    notes.push_back(all.substr(0, at));
    // The separator is 6 characters long: four "=" and the line feed on each side.
    all.erase(0, at + 6);
  }
  // The last note has no separator after it. A file that could not be read ends up here too, as a
  // single empty note.
  notes.push_back(all);
  return notes;
}

// Pairs of an input and its exact sanitised form. The encoded links, such as "&#106;avascript:",
// show that an address is judged after the parser has decoded its entities. Whatever is not on the
// list of allowed addresses is dropped, while the element itself stays.
std::vector<Case> HostileCases() {
  // A std::string, because two character pointers cannot be joined with +.
  const std::string uuid = kUuid;
  const std::string attrs = kLinkAttrs;
  // Some results follow from HTML parsing. In "<p><div><p>x</p></div></p>" the div closes the
  // first p, and the last "</p>" creates an empty one. CDATA outside svg or math is a comment that
  // ends at the first ">", so "x]]>ok" remains as text. In "<pre><span>\nx" the line feed lands
  // right after the pre once the span is unwrapped, so a second one is written for the parser to
  // drop. The NUL case passes its length, 15, because the string would otherwise end at the NUL.
  return {
      {"<script>alert(1)</script><p>a</p>", "<p>a</p>"},
      {"<img src=x onerror=alert(1)>", "<img>"},
      {"<svg onload=alert(1)><circle/><set attributeName=href to=javascript:x /></svg>b", "b"},
      {"<svg><foreignObject><p>x</p></foreignObject></svg>b", "b"},
      {"<iframe src=\"https://evil.org\"></iframe>c", "c"},
      {"<p style=\"position:fixed;top:0\" class=\"x\">d</p>", "<p>d</p>"},
      {"<a href=\"javascript:alert(1)\">e</a>", "<a>e</a>"},
      {"<a href=\" JaVaScRiPt:alert(1)\">f</a>", "<a>f</a>"},
      {"<a href=\"&#106;avascript:alert(1)\">g</a>", "<a>g</a>"},
      {"<a href=\"&#x6A;ava&Tab;script:alert(1)\">g</a>", "<a>g</a>"},
      {"<a href=\"data:text/html;base64,PHNjcmlwdD4=\">h</a>", "<a>h</a>"},
      {"<img src=\"data:image/png;base64,AAAA\">", "<img>"},
      {"<img src=\"javascript:x\" data-file=\"" + uuid + "\">", "<img data-file=\"" + uuid + "\">"},
      {"<a data-item=\"../x\" data-label=\"L\">L</a>", "<a data-label=\"L\">L</a>"},
      {"<a href=\"/item/../../admin\">z</a>", "<a>z</a>"},
      {"<a href=\"/item/" + uuid + "\">i</a>",
       "<a href=\"/item/" + uuid + "\" " + attrs + ">i</a>"},
      {"<p><strong>unclosed <em>tags", "<p><strong>unclosed <em>tags</em></strong></p>"},
      {"<p>a<!-- secret --></p><!--></p>", "<p>a</p><p></p>"},  // "<!-->" ends at once
      {"<![CDATA[<script>x</script>]]>ok", "x]]&gt;ok"},
      {"<math><mi xlink:href=\"javascript:x\">m</mi></math>n", "n"},
      {"<template><script>x</script><p>t</p></template>t", "t"},
      {"<style>p{}</style><noscript><p>n</p></noscript><object data=x><embed src=y></object>", ""},
      {"<form action=\"https://x.org\"><input name=a><button>Send</button></form>", "Send"},
      {"<b>bold</b> <i>it</i> <span title=t>s</span><div><p>p</p></div>",
       "<strong>bold</strong> <em>it</em> s<p>p</p>"},
      {"<p><del>x</del><strike>y</strike></p>", "<p><s>x</s><s>y</s></p>"},
      {"<P CLASS=x>A</P>", "<p>A</p>"},
      {"<p data-variant=\"" + uuid + "\" data-item=\"" + uuid + "\" data-label=x>v</p>",
       "<p>v</p>"},
      // Structures the parser would not read back the same are flattened.
      {"<p><div><p>x</p></div></p>", "<p></p><p>x</p><p></p>"},
      {"<p><button><p>x</p></button></p>", "<p>x</p>"},
      {"<h1><p>x</p><ul><li>y</li></ul></h1>", "<h1>xy</h1>"},
      {"<ul><li>a<li>b</ul><li>loose</li>", "<ul><li>a</li><li>b</li></ul>loose"},
      {"<li><button><li>x</li></button></li>", "x"},
      {"<a href=\"https://a.org\">a<a href=\"https://b.org\">b</a></a>",
       "<a href=\"https://a.org\" " + attrs + ">a</a><a href=\"https://b.org\" " + attrs +
           ">b</a>"},
      {"<a href=\"https://a.org\"><table><td><a href=\"https://b.org\">in</a></td></table></a>",
       "<a href=\"https://a.org\" " + attrs + ">in</a>"},
      {"<pre>\n\nx</pre>", "<pre>\n\nx</pre>"},
      {"<pre><span>\nx</span></pre>", "<pre>\n\nx</pre>"},
      // Link attributes: forced in place, added at the end, or none without a link.
      {"<a href=\"https://x.org\" target=\"_self\" rel=\"opener\">x</a>",
       "<a href=\"https://x.org\" " + attrs + ">x</a>"},
      {"<a rel=\"opener\" href=\"https://x.org\">x</a>",
       "<a rel=\"noopener noreferrer\" href=\"https://x.org\" target=\"_blank\">x</a>"},
      {"<a target=\"_top\" data-item=\"" + uuid + "\" rel=x>r</a>",
       "<a data-item=\"" + uuid + "\">r</a>"},
      {"<a href=\"https://x.org/&quot;onmouseover=&quot;x\">q</a>",
       "<a href=\"https://x.org/&quot;onmouseover=&quot;x\" " + attrs + ">q</a>"},
      {"<a href=\"https://x.org/<script>\" data-label=\"&lt;b&gt;\">l</a>",
       "<a href=\"https://x.org/&lt;script&gt;\" data-label=\"&lt;b&gt;\" " + attrs + ">l</a>"},
      {"<img src=\"http://x.org/a.png\" data-file=\"not\" style=\"\" data-label=x>",
       "<img src=\"http://x.org/a.png\">"},
      {"<p>1 &lt; 2 &amp;&amp; 3 &gt; 2 &quot;q&quot; &nbsp;\xC2\xA0</p>",
       "<p>1 &lt; 2 &amp;&amp; 3 &gt; 2 \"q\" &nbsp;&nbsp;</p>"},
      {std::string("<p>nul\0here</p>", 15), "<p>nulhere</p>"},
  };
}

TEST(SanitizeNoteHtmlTest, KeepsOnlyTheAllowListOfHostileInput) {
  for (const Case& c : HostileCases()) {
    SCOPED_TRACE(c.html);
    EXPECT_EQ(Sanitise(c.html), c.sanitised);
  }
}

TEST(SanitizeNoteHtmlTest, EditorMadeHtmlPassesByteForByte) {
  const std::vector<std::string> notes = EditorNotes();
  // Guards against a vacuous pass: an unreadable file gives one empty note, which would come
  // through unchanged.
  ASSERT_GE(notes.size(), 8u);
  for (const std::string& note : notes) {
    SCOPED_TRACE(note);
    // The result is rebuilt from the parsed tree, so a difference in attribute order, entities or
    // line feeds fails here even if it would display the same.
    EXPECT_EQ(Sanitise(note), note);
  }
}

TEST(SanitizeNoteHtmlTest, IsIdempotent) {
  std::vector<std::string> inputs = EditorNotes();
  for (const Case& c : HostileCases()) inputs.push_back(c.html);
  for (const std::string& html : inputs) {
    SCOPED_TRACE(html);
    const std::string once = Sanitise(html);
    // The second pass parses what the first one wrote, so this fails when the output does not read
    // back as the same tree. For example, if the line feed after a pre were not doubled,
    // "<pre>\n\nx</pre>" would lose one on each pass.
    EXPECT_EQ(Sanitise(once), once);
  }
}

TEST(SanitizeNoteHtmlTest, RefusesNestingPastTheDepthBeforeParsing) {
  // Writes all the opening strings and then all the closing ones. An empty `close` leaves the
  // elements open, and an `open` that contains an end tag of its own gives siblings instead of
  // nesting.
  const auto nested = [](const std::string& open, const std::string& close, std::size_t n) {
    std::string html;
    for (std::size_t i = 0; i < n; ++i) html += open;
    for (std::size_t i = 0; i < n; ++i) html += close;
    return html;
  };
  const std::size_t max = kMaxNoteHtmlDepth;
  // Exactly 256 levels pass and 257 do not. An end tag closes only the innermost open element, so
  // "<p><button></p>" adds two levels each time it repeats. A table counts two extra levels for
  // the parts the parser inserts: "<table><td>" adds 4, and 100 of them make 400, while the tags
  // alone would make 200 and pass. In the last case br and img never open a level and each p is
  // closed, so the depth stays at 1.
  const struct {
    std::string html;
    bool accepted;
  } kCases[] = {
      {nested("<blockquote>", "</blockquote>", max), true},
      {nested("<blockquote>", "</blockquote>", max + 1), false},
      {nested("<div>", "", 30000), false},
      {nested("<div></zz>", "", 30000), false},  // stray end tags close nothing
      {nested("<p><button></p>", "", 20000), false},
      {nested("<s a=1>", "", 1000) + "<p>x</p>", false},
      {nested("<table><td>", "", 100), false},
      {nested("<p>a<br><img src=x></p>", "", 10000), true},  // many siblings, shallow
  };
  for (const auto& c : kCases) {
    // The inputs run to hundreds of thousands of bytes, and the first 60 are enough to tell the
    // cases apart.
    SCOPED_TRACE(c.html.substr(0, 60));
    EXPECT_EQ(SanitizeNoteHtml(c.html).has_value(), c.accepted);
  }
}

TEST(SanitizeNoteHtmlTest, RefusesInvalidUtf8) {
  // The byte FF cannot occur anywhere in UTF-8. The body is refused as a whole instead of having
  // the byte replaced.
  EXPECT_EQ(SanitizeNoteHtml("<p>\xFF</p>"), std::nullopt);
  EXPECT_EQ(SanitizeNoteHtml("<p>\xED\xA0\x80</p>"), std::nullopt);  // a lone surrogate
}

}  // namespace
}  // namespace korvalen::model
