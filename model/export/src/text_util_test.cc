/*
 * Checks the text helpers and HtmlToMarkdown by comparing their results with literal expectations.
 * The folding tests share PhysicalLines, which undoes the CR LF framing; the table-driven tests
 * loop over local Case arrays and name the failing input through SCOPED_TRACE. No test depends on
 * state left by another.
 */
#include "text_util.h"

#include <gtest/gtest.h>

#include "html_markdown.h"

namespace korvalen::data_export::internal {
namespace {

// Returns the lines without their CR LF but with the leading space of continuations. Text after
// the last CR LF is not returned; the check below reports it instead. That check is an EXPECT
// because ASSERT cannot be used in a function that returns a value.
std::vector<std::string> PhysicalLines(const std::string& folded) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = folded.find("\r\n", start)) != std::string::npos; start = end + 2) {
    lines.push_back(folded.substr(start, end - start));
  }
  EXPECT_EQ(start, folded.size()) << "every line ends with CR LF";
  return lines;
}

// 200 bytes split as 74 + 73 + 53, since each continuation line gives one byte to its leading
// space.
TEST(FoldTest, TwoHundredAsciiCharactersMakeThreeLines) {
  std::string folded;
  AppendFoldedLine(folded, std::string(200, 'x'));
  const auto lines = PhysicalLines(folded);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0].size(), 74u);
  EXPECT_EQ(lines[1], " " + std::string(73, 'x'));
  EXPECT_EQ(lines[2], " " + std::string(53, 'x'));
}

// Each repeat is 2 + 2 + 4 = 8 bytes after an 8-byte prefix. The first cut at byte 74 falls
// between characters; the next would fall at 147, inside ё, and has to move back to 146.
TEST(FoldTest, NeverSplitsACharacterAndUnfoldsToTheOriginal) {
  std::string line = "SUMMARY:";
  for (int i = 0; i < 60; ++i) line += "Жё😀";
  std::string folded;
  AppendFoldedLine(folded, line);
  std::string unfolded;
  for (const std::string& physical : PhysicalLines(folded)) {
    EXPECT_LE(physical.size(), 74u);
    // A character split by the fold would decode to U+FFFD on both sides of the cut.
    EXPECT_EQ(DecodeUtf8(physical).find(U'\uFFFD'), std::u32string::npos) << physical;
    // `unfolded` is empty only for the first physical line, which has no leading space to drop.
    unfolded += unfolded.empty() ? physical : physical.substr(1);
  }
  EXPECT_EQ(unfolded, line);
}

TEST(EscapeContentTextTest, EscapesSeparatorsAndLineBreaks) {
  EXPECT_EQ(EscapeContentText("a\\b;c,d\ne\r\nf"), "a\\\\b\\;c\\,d\\ne\\nf");
}

// Offsets are subtracted to reach UTC: 07:41:17+02:00 is 05:41:17, and 05:41:17-0130 is 07:11:17.
// An impossible day such as February 30 must be refused, not rolled over into March.
TEST(ParseIsoTest, ReadsTheFormsTheBackendSends) {
  struct Case {
    std::string_view text;
    std::optional<std::string> want;
  } cases[] = {
      {"2026-12-16T05:41:17.123Z", "2026-12-16T05:41:17.123Z"},
      {"2026-12-16T05:41:17Z", "2026-12-16T05:41:17.000Z"},
      {"2026-12-16T05:41:17.123456+00:00", "2026-12-16T05:41:17.123Z"},
      {"2026-12-16T07:41:17+02:00", "2026-12-16T05:41:17.000Z"},
      {"2026-12-16 05:41:17-0130", "2026-12-16T07:11:17.000Z"},
      {"2026-12-16", "2026-12-16T00:00:00.000Z"},
      {"2026-02-30", std::nullopt},
      {"yesterday", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const auto parsed = ParseIso(c.text);
    // Has to be an ASSERT: if only `parsed` had a value, the code below would dereference an empty
    // `want`.
    ASSERT_EQ(parsed.has_value(), c.want.has_value());
    if (parsed) {
      EXPECT_EQ(FormatIso(*parsed), *c.want);
    }
  }
}

// The Base64 inputs leave remainders of 0, 1 and 2 bytes. In the decoding case FF can never start
// a sequence and C3 lacks its second byte, so each gives its own U+FFFD.
TEST(TextTest, Base64PercentEncodingAndCaseFolding) {
  EXPECT_EQ(Base64(""), "");
  EXPECT_EQ(Base64("f"), "Zg==");
  EXPECT_EQ(Base64("fo"), "Zm8=");
  EXPECT_EQ(Base64("foobar"), "Zm9vYmFy");
  EXPECT_EQ(PercentEncodeComponent("Отчёт (V2).pdf"), "%D0%9E%D1%82%D1%87%D1%91%D1%82%20(V2).pdf");
  EXPECT_EQ(FoldCase("ÄБв"), FoldCase("äбВ"));
  EXPECT_EQ(DecodeUtf8("a\xFF\xC3"), U"a\uFFFD\uFFFD");
}

// Among the rules pinned here: a code fence is longer than the backtick run it encloses (three
// inside, four outside), a list marker typed as plain text is escaped, and script content is
// dropped.
TEST(HtmlToMarkdownTest, ConvertsTheNoteSchema) {
  struct Case {
    std::string html, want;
  } cases[] = {
      {"<h2>Title <em>here</em></h2><p>text</p>", "## Title _here_\n\ntext"},
      {"<p>a<br>b</p>", "a  \nb"},
      {"<ul><li>one</li><li>two<ul><li>inner</li></ul></li></ul>", "- one\n- two\n  - inner"},
      {"<ol start=\"3\"><li>x</li><li>y</li></ol>", "3. x\n4. y"},
      {"<pre><code class=\"language-py\">if a:\n    b()\n</code></pre>",
       "```py\nif a:\n    b()\n```"},
      {"<pre><code>```</code></pre>", "````\n```\n````"},
      {"<p>use <code>x*y</code> and <s>old</s> <strong>bold</strong></p>",
       "use `x*y` and ~~old~~ **bold**"},
      {"<blockquote><p>quoted</p><p>more</p></blockquote>", "> quoted\n>\n> more"},
      {"<p><a href=\"https://e.org/a b\">link</a></p><hr>", "[link](https://e.org/a%20b)\n\n* * *"},
      {"<p>1. not a list * or _emphasis_ [x]</p>", "1\\. not a list \\* or \\_emphasis\\_ \\[x\\]"},
      {"<p># not a heading</p><p>- nor a bullet</p>", "\\# not a heading\n\n\\- nor a bullet"},
      {"<script>alert(1)</script><p>kept</p>", "kept"},
      {"<p>  spaced \n  out  </p>", "spaced out"},
      {"plain text", "plain text"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.html);
    EXPECT_EQ(HtmlToMarkdown(c.html, nullptr), c.want);
  }
}

}  // namespace
}  // namespace korvalen::data_export::internal
