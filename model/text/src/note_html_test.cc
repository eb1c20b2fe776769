/*
 * Checks the conversion of plain text to paragraphs, the choice of which stored bodies get
 * converted, and the checks made before a body is stored. Each test is a table of inputs and exact
 * results.
 */
#include "korvalen/model/note_html.h"

#include <gtest/gtest.h>

namespace korvalen::model {
namespace {

TEST(NoteHtmlTest, PlainTextBecomesOneEscapedParagraphPerLine) {
  const struct {
    const char* text;
    const char* html;
  } kCases[] = {
      {"", "<p></p>"},
      {"one line <b>", "<p>one line &lt;b&gt;</p>"},
      {"a < b\r\nc & d", "<p>a &lt; b</p><p>c &amp; d</p>"},
      {"a\n\nb\n", "<p>a</p><p></p><p>b</p><p></p>"},
      {"cr\ralone", "<p>cr\ralone</p>"},  // a lone CR ends no line
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(PlainTextToNoteHtml(c.text), c.html);
  }
}

TEST(NoteHtmlTest, AsNoteHtmlConvertsOnlyPlainMultiLineBodies) {
  const struct {
    const char* body;
    const char* html;
  } kCases[] = {
      {"a < b\r\nc & d", "<p>a &lt; b</p><p>c &amp; d</p>"},
      {"one line <no tag", "one line <no tag"},
      {"<p>x</p>\n", "<p>x</p>\n"},
      {"2 <3\nand 4> 1", "<p>2 &lt;3</p><p>and 4&gt; 1</p>"},  // "<3" is no tag
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.body);
    EXPECT_EQ(AsNoteHtml(c.body), c.html);
  }
}

TEST(NoteHtmlTest, NoteBodyToStoreSanitisesAndChecksTheStoredLength) {
  // The two tags take 7 units, so 49993 letters make exactly 50000, the longest body accepted; the
  // next string has one letter more.
  const std::string at_limit = "<p>" + std::string(kMaxNoteBodyLength - 7, 'x') + "</p>";
  const std::string past_limit = "<p>" + std::string(kMaxNoteBodyLength - 6, 'x') + "</p>";
  // Long only before sanitising: the script goes.
  const std::string script_heavy = "<script>" + std::string(60000, 'x') + "</script><p>ok</p>";
  // "<" is one unit in, four ("&lt;") out.
  const std::string grows = std::string(12501, '<');
  // The 12501 "<" signs pass the incoming limit but grow to 4 * 12501 = 50004 units, so only the
  // second length check catches them. The 100001 letters are one past the incoming limit and are
  // refused before sanitising.
  const struct {
    std::string body;
    std::string result;  // the stored body, or the failure's message
  } kCases[] = {
      {at_limit, at_limit},
      {past_limit, "BAD_ARG:note_body_len:50001:50000"},
      {script_heavy, "<p>ok</p>"},
      {grows, "BAD_ARG:note_body_len:50004:50000"},
      {std::string(100001, 'x'), "BAD_ARG:note_body_len:100001:50000"},
      {"<p>\xC3</p>", "BAD_ARG:p_body"},
      {[] {
         std::string deep;
         // The `<=` makes 257 open elements, one more than the depth allows.
         for (std::size_t i = 0; i <= kMaxNoteHtmlDepth; ++i) deep += "<div>";
         return deep;
       }(),
       "BAD_ARG:p_body"},
      {"<p onclick=\"x()\">a</p>", "<p>a</p>"},
  };
  for (const auto& c : kCases) {
    // Cut to 40 bytes, since some bodies run to 100001.
    SCOPED_TRACE(c.body.substr(0, 40));
    const auto stored = NoteBodyToStore(c.body);
    // Puts success and failure into one string, so a case states either the stored body or the
    // error.
    EXPECT_EQ(stored.ok() ? *stored : stored.status().message(), c.result);
  }
}

}  // namespace
}  // namespace korvalen::model
