/*
 * Pins down how checklist rows read, which fault a bad list reports first, and how rows are
 * counted. The first two tests run tables of cases, each under a SCOPED_TRACE so that a failure
 * names its case. Row and Rows build well-shaped rows, and a case then spoils just what it is
 * about. Several cases carry two faults at once, which is what fixes the order of the checks.
 */
#include "korvalen/lists/list_rows.h"

#include <gtest/gtest.h>

namespace korvalen::lists {
namespace {

using nlohmann::json;

// A valid row without a priority; the braces of string-keyed pairs make a JSON object, not an
// array.
json Row(const std::string& id, const std::string& text = "t", bool done = false) {
  return {{"id", id}, {"text", text}, {"done", done}};
}

// The ids r0, r1, r2 and so on are distinct, so a large list gets past the duplicate check and
// reaches the count, text and size checks.
json Rows(std::size_t n, const std::string& text = "t") {
  json rows = json::array();
  for (std::size_t i = 0; i < n; ++i) rows.push_back(Row("r" + std::to_string(i), text));
  return rows;
}

TEST(ListRowsTest, ReadsPriorityAndTheOldImportantFlag) {
  const struct {
    json stored;
    json read;
  } kCases[] = {
      {Row("a"), {{"id", "a"}, {"text", "t"}, {"done", false}, {"priority", 2}}},
      {{{"id", "a"}, {"text", "t"}, {"done", true}, {"priority", 7}},
       {{"id", "a"}, {"text", "t"}, {"done", true}, {"priority", 3}}},
      {{{"id", "a"}, {"priority", -4}},
       {{"id", "a"}, {"text", ""}, {"done", false}, {"priority", 1}}},
      {{{"id", "a"}, {"priority", 1.5}},
       {{"id", "a"}, {"text", ""}, {"done", false}, {"priority", 2}}},
      {{{"id", "a"}, {"priority", "high"}},
       {{"id", "a"}, {"text", ""}, {"done", false}, {"priority", 2}}},
      // The old flag counts only without a priority, and goes either way.
      {{{"id", "a"}, {"important", true}},
       {{"id", "a"}, {"text", ""}, {"done", false}, {"priority", 3}}},
      {{{"id", "a"}, {"important", true}, {"priority", nullptr}},
       {{"id", "a"}, {"text", ""}, {"done", false}, {"priority", 3}}},
      {{{"id", "a"}, {"important", true}, {"priority", 1}},
       {{"id", "a"}, {"text", ""}, {"done", false}, {"priority", 1}}},
      {{{"id", "a"}, {"important", false}},
       {{"id", "a"}, {"text", ""}, {"done", false}, {"priority", 2}}},
      // Keys the reader does not know stay.
      {{{"id", "a"}, {"text", "t"}, {"done", false}, {"note", {{"x", 1}}}},
       {{"id", "a"}, {"text", "t"}, {"done", false}, {"priority", 2}, {"note", {{"x", 1}}}}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.stored.dump());
    // Whole objects are compared, so a leftover `important` or a lost unknown key fails the case;
    // the order of keys does not matter.
    EXPECT_EQ(ReadListRow(c.stored), c.read);
  }
  // The number and the string are skipped without an error, which leaves the one object.
  EXPECT_EQ(ReadListRows(json::array({Row("a"), 5, "x"})).size(), 1u);
  // Rows that are not an array read as an empty array, not as null.
  EXPECT_EQ(ReadListRows(json::object()), json::array());
}

TEST(ListRowsTest, ReportsTheFirstFaultInOrder) {
  json with_extra = Rows(1);
  with_extra[0]["pad"] = std::string(kMaxListRowsJson, 'x');  // one row of 4 MiB and more
  json exactly_max = Rows(1);
  // The empty `pad` goes in first so that the dump below already counts its key and quotes. What
  // is then missing to the limit is filled with x, one byte each, and the list's JSON comes to
  // exactly 4 MiB.
  exactly_max[0]["pad"] = "";
  exactly_max[0]["pad"] = std::string(kMaxListRowsJson - exactly_max.dump().size(), 'x');
  json over_max = exactly_max;
  // One byte more than the size still accepted, so the two lists together fix the comparison as
  // "over", not "at least".
  over_max[0]["pad"] = over_max[0]["pad"].get<std::string>() + "x";
  std::string cyrillic;  // 500 units of Cyrillic: 1 000 bytes
  // Each letter is two bytes but one UTF-16 unit. A check that counted bytes would see 1 000 and
  // refuse the text, and 1 000 such rows still stay well below 4 MiB.
  for (int i = 0; i < 500; ++i) cyrillic += "ж";
  const struct {
    const char* name;
    json rows;
    json title;
    std::string error;  // "" for OK
  } kCases[] = {
      {"not an array", json::object(), nullptr, "BAD_LIST_ROWS:shape"},
      {"row not an object", json::array({Row("a"), 1}), nullptr, "BAD_LIST_ROWS:shape"},
      {"empty id", json::array({Row("")}), nullptr, "BAD_LIST_ROWS:shape"},
      {"id a number", json::array({{{"id", 1}, {"text", ""}, {"done", false}}}), nullptr,
       "BAD_LIST_ROWS:shape"},
      {"no text", json::array({{{"id", "a"}, {"done", false}}}), nullptr, "BAD_LIST_ROWS:shape"},
      {"done a string", json::array({{{"id", "a"}, {"text", ""}, {"done", "yes"}}}), nullptr,
       "BAD_LIST_ROWS:shape"},
      {"priority a float",
       json::array({{{"id", "a"}, {"text", ""}, {"done", false}, {"priority", 2.5}}}), nullptr,
       "BAD_LIST_ROWS:shape"},
      {"shape before duplicates", json::array({Row("a"), Row("a"), 1}), nullptr,
       "BAD_LIST_ROWS:shape"},
      {"duplicate ids", json::array({Row("a"), Row("b"), Row("a")}), nullptr,
       "BAD_LIST_ROWS:dup_id"},
      {"1 001 rows with a long text",
       [] {
         // Both the count (1 001) and a text (501) are over their limits; the count must win.
         json rows = Rows(1001);
         rows[0]["text"] = std::string(501, 'x');
         return rows;
       }(),
       nullptr, "BAD_LIST_ROWS_COUNT:1001:1000"},
      {"the longest offending text",
       [] {
         json rows = Rows(3);
         rows[0]["text"] = std::string(501, 'x');
         // The third row's 777 must be reported, not the first row's 501, so the check has to look
         // at every row before it fails. The title of this case is too long as well and must not
         // be reported.
         rows[2]["text"] = std::string(777, 'x');
         return rows;
       }(),
       std::string(301, 'x'), "BAD_LIST_ROWS_TEXT:777:500"},
      {"a 4 MiB row list and one byte", over_max, nullptr, "BAD_LIST_ROWS_SIZE"},
      {"size before the title", with_extra, 5, "BAD_LIST_ROWS_SIZE"},
      {"a title too long", Rows(1), std::string(301, 'x'), "BAD_ARG:p_title"},
      {"a title not a string", Rows(1), 5, "BAD_ARG:p_title"},
      {"exactly 4 MiB", exactly_max, nullptr, ""},
      {"1 000 rows of 500 Cyrillic units", Rows(1000, cyrillic), std::string(300, 'x'), ""},
      {"priority any integer or null, unknown keys",
       json::array({{{"id", "a"}, {"text", ""}, {"done", true}, {"priority", -99}, {"k", {1}}},
                    {{"id", "b"}, {"text", ""}, {"done", false}, {"priority", nullptr}}}),
       nullptr, ""},
      {"no rows", json::array(), "", ""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // An accepted list has an empty message, so one comparison covers both the OK and the failing
    // cases.
    EXPECT_EQ(CheckListEdit(c.rows, c.title).message(), c.error);
  }
}

TEST(ListRowsTest, CountsRowsAndDoneRows) {
  // Rows a and c are done and b is not, hence 3 in total and 2 done.
  const json rows = json::array({Row("a", "t", true), Row("b"), Row("c", "t", true)});
  const ListCounts counts = CountListRows(rows);
  EXPECT_EQ(counts.total, 3);
  EXPECT_EQ(counts.done, 2);
}

}  // namespace
}  // namespace korvalen::lists
