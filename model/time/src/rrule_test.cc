#include "korvalen/time/rrule.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace korvalen::time {
namespace {

Millis At(const char* text) {
  return *ParseInstant(text);
}

// "19970902" for an occurrence at 09:00, else "19970902T1200".
std::vector<std::string> Compact(const std::vector<Millis>& values) {
  std::vector<std::string> out;
  for (const Millis value : values) {
    std::string text = FormatRuleDateTime(value, false);
    text = text.substr(0, 13);
    out.push_back(text.ends_with("T0900") ? text.substr(0, 8) : text);
  }
  return out;
}

// The examples of RFC 5545 section 3.8.5.3, evaluated on the wall clock of their DTSTART.
TEST(RruleTest, MatchesTheRfc5545Examples) {
  const struct {
    const char* rule;
    const char* first;
    const char* to;  // window end; the window starts at the first occurrence
    std::vector<std::string> expected;
  } kCases[] = {
      {"FREQ=DAILY;COUNT=10",
       "1997-09-02T09:00",
       "1998-01-01",
       {"19970902", "19970903", "19970904", "19970905", "19970906", "19970907", "19970908",
        "19970909", "19970910", "19970911"}},
      {"FREQ=DAILY;INTERVAL=10;COUNT=5",
       "1997-09-02T09:00",
       "1998-01-01",
       {"19970902", "19970912", "19970922", "19971002", "19971012"}},
      {"FREQ=DAILY;INTERVAL=2",
       "1997-09-02T09:00",
       "1997-09-10",
       {"19970902", "19970904", "19970906", "19970908"}},
      {"FREQ=WEEKLY;COUNT=10",
       "1997-09-02T09:00",
       "1998-01-01",
       {"19970902", "19970909", "19970916", "19970923", "19970930", "19971007", "19971014",
        "19971021", "19971028", "19971104"}},
      {"FREQ=WEEKLY;UNTIL=19971007T000000Z;WKST=SU;BYDAY=TU,TH",
       "1997-09-02T09:00",
       "1998-01-01",
       {"19970902", "19970904", "19970909", "19970911", "19970916", "19970918", "19970923",
        "19970925", "19970930", "19971002"}},
      {"FREQ=WEEKLY;INTERVAL=2;UNTIL=19971224T000000Z;WKST=SU;BYDAY=MO,WE,FR",
       "1997-09-01T09:00",
       "1998-01-01",
       {"19970901", "19970903", "19970905", "19970915", "19970917", "19970919", "19970929",
        "19971001", "19971003", "19971013", "19971015", "19971017", "19971027", "19971029",
        "19971031", "19971110", "19971112", "19971114", "19971124", "19971126", "19971128",
        "19971208", "19971210", "19971212", "19971222"}},
      {"FREQ=WEEKLY;INTERVAL=2;COUNT=4;BYDAY=TU,SU;WKST=MO",
       "1997-08-05T09:00",
       "1998-01-01",
       {"19970805", "19970810", "19970819", "19970824"}},
      {"FREQ=WEEKLY;INTERVAL=2;COUNT=4;BYDAY=TU,SU;WKST=SU",
       "1997-08-05T09:00",
       "1998-01-01",
       {"19970805", "19970817", "19970819", "19970831"}},
      {"FREQ=MONTHLY;COUNT=10;BYDAY=1FR",
       "1997-09-05T09:00",
       "1999-01-01",
       {"19970905", "19971003", "19971107", "19971205", "19980102", "19980206", "19980306",
        "19980403", "19980501", "19980605"}},
      {"FREQ=MONTHLY;INTERVAL=2;COUNT=10;BYDAY=1SU,-1SU",
       "1997-09-07T09:00",
       "1999-01-01",
       {"19970907", "19970928", "19971102", "19971130", "19980104", "19980125", "19980301",
        "19980329", "19980503", "19980531"}},
      {"FREQ=MONTHLY;BYMONTHDAY=-3",
       "1997-09-28T09:00",
       "1998-02-28",
       {"19970928", "19971029", "19971128", "19971229", "19980129", "19980226"}},
      {"FREQ=MONTHLY;BYDAY=FR;BYMONTHDAY=13",
       "1998-02-13T09:00",
       "2000-12-31",
       {"19980213", "19980313", "19981113", "19990813", "20001013"}},
      {"FREQ=MONTHLY;BYDAY=SA;BYMONTHDAY=7,8,9,10,11,12,13",
       "1997-09-13T09:00",
       "1998-06-30",
       {"19970913", "19971011", "19971108", "19971213", "19980110", "19980207", "19980307",
        "19980411", "19980509", "19980613"}},
      {"FREQ=MONTHLY;COUNT=3;BYDAY=TU,WE,TH;BYSETPOS=3",
       "1997-09-04T09:00",
       "1998-01-01",
       {"19970904", "19971007", "19971106"}},
      {"FREQ=MONTHLY;BYDAY=MO,TU,WE,TH,FR;BYSETPOS=-2",
       "1997-09-29T09:00",
       "1998-03-31",
       {"19970929", "19971030", "19971127", "19971230", "19980129", "19980226", "19980330"}},
      {"FREQ=MONTHLY;BYMONTHDAY=15,30;COUNT=5",
       "2007-01-15T09:00",
       "2008-01-01",
       {"20070115", "20070130", "20070215", "20070315", "20070330"}},
      {"FREQ=YEARLY;COUNT=10;BYMONTH=6,7",
       "1997-06-10T09:00",
       "2010-01-01",
       {"19970610", "19970710", "19980610", "19980710", "19990610", "19990710", "20000610",
        "20000710", "20010610", "20010710"}},
      {"FREQ=YEARLY;INTERVAL=3;COUNT=10;BYYEARDAY=1,100,200",
       "1997-01-01T09:00",
       "2010-01-01",
       {"19970101", "19970410", "19970719", "20000101", "20000409", "20000718", "20030101",
        "20030410", "20030719", "20060101"}},
      {"FREQ=YEARLY;BYWEEKNO=20;BYDAY=MO",
       "1997-05-12T09:00",
       "1999-12-31",
       {"19970512", "19980511", "19990517"}},
      {"FREQ=YEARLY;INTERVAL=4;BYMONTH=11;BYDAY=TU;BYMONTHDAY=2,3,4,5,6,7,8",
       "1996-11-05T09:00",
       "2004-12-31",
       {"19961105", "20001107", "20041102"}},
      {"FREQ=HOURLY;INTERVAL=3;UNTIL=19970902T170000Z",
       "1997-09-02T09:00",
       "1998-01-01",
       {"19970902", "19970902T1200", "19970902T1500"}},
      {"FREQ=MINUTELY;INTERVAL=15;COUNT=6",
       "1997-09-02T09:00",
       "1998-01-01",
       {"19970902", "19970902T0915", "19970902T0930", "19970902T0945", "19970902T1000",
        "19970902T1015"}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.rule);
    const auto results = EvaluateRule(c.rule, At(c.first), At(c.first), At(c.to), 1000);
    ASSERT_TRUE(results.has_value());
    EXPECT_EQ(Compact(*results), c.expected);
  }
  // Daily until 24 December 1997 and every day of January for three years, counted.
  EXPECT_EQ(EvaluateRule("FREQ=DAILY;UNTIL=19971224T000000Z", At("1997-09-02T09:00"),
                         At("1997-01-01"), At("1999-01-01"), 1000)
                ->size(),
            113u);
  EXPECT_EQ(EvaluateRule("FREQ=YEARLY;UNTIL=20000131T140000Z;BYMONTH=1;BYDAY=SU,MO,TU,WE,TH,FR,SA",
                         At("1998-01-01T09:00"), At("1998-01-01"), At("2001-01-01"), 1000)
                ->size(),
            93u);
}

TEST(RruleTest, WindowsCapsAndLateStartsAgreeWithAFullWalk) {
  const char* kRules[] = {
      "FREQ=DAILY",
      "FREQ=WEEKLY;INTERVAL=3;BYDAY=MO,FR",
      "FREQ=MONTHLY;BYDAY=-1FR",
      "FREQ=MONTHLY;BYMONTHDAY=31",
      "FREQ=MONTHLY;BYDAY=MO,TU,WE,TH,FR;BYSETPOS=-1",
      "FREQ=YEARLY;BYMONTH=2;BYMONTHDAY=29",
      "FREQ=DAILY;COUNT=500",
      "FREQ=HOURLY;INTERVAL=7",
      "FREQ=DAILY;INTERVAL=3",
      "FREQ=MONTHLY;INTERVAL=5;BYMONTHDAY=1,15",
      "FREQ=YEARLY;INTERVAL=2;BYMONTH=3;BYDAY=2SU",
      "FREQ=WEEKLY;UNTIL=20270101T000000Z",
  };
  const Millis first = At("2020-01-31T09:30");
  const Millis from = At("2026-12-01");
  const Millis to = At("2027-03-31T23:59:59.999");
  for (const char* rule : kRules) {
    SCOPED_TRACE(rule);
    // Each walk starts afresh, so the late start is libical's own and not a remembered answer.
    ForgetEvaluatedRules();
    const auto all = EvaluateRule(rule, first, first, to, 1000000);
    ASSERT_TRUE(all.has_value());
    std::vector<Millis> expected;
    for (const Millis value : *all) {
      if (value >= from) expected.push_back(value);
    }
    ForgetEvaluatedRules();
    EXPECT_EQ(EvaluateRule(rule, first, from, to, 1000000), expected);
    ForgetEvaluatedRules();
    const auto capped = EvaluateRule(rule, first, from, to, 3);
    EXPECT_EQ(*capped,
              std::vector<Millis>(expected.begin(),
                                  expected.begin() + std::min<std::size_t>(3, expected.size())));
  }
}

// Series are remembered per rule and first occurrence; whatever was asked before, every answer
// equals a fresh walk of its own window.
TEST(RruleTest, RememberedWindowsAnswerLikeFreshWalks) {
  const Millis first = At("2026-01-05T08:00");
  const struct {
    const char* from;
    const char* to;
    std::size_t cap;
  } kQueries[] = {
      {"2026-12-01", "2027-03-01", 1000},  // remembered
      {"2027-01-01", "2027-02-01", 1000},  // inside it
      {"2027-01-01", "2027-02-01", 2},     // inside, capped
      {"2026-11-01", "2027-02-01", 1000},  // starts before it
      {"2026-12-15", "2027-06-01", 1000},  // ends after it
      {"2027-01-01", "2027-12-31", 5},     // capped walk: complete only up to its fifth value
      {"2027-01-01", "2028-12-31", 3},     // its first three still answer
      {"2027-01-01", "2028-12-31", 8},     // more than it holds
      {"2027-02-01", "2027-03-01", 1000},  // beyond its last value
      {"2027-03-01", "2027-01-01", 1000},  // empty window
      {"2026-12-01", "2027-03-01", 1000},  // earlier windows asked again, as views alternate
      {"2026-11-01", "2027-02-01", 1000}, {"2026-12-15", "2027-01-15", 1000},
  };
  for (const char* rule : {"FREQ=WEEKLY;BYDAY=MO,TH", "FREQ=DAILY;COUNT=400",
                           "FREQ=MONTHLY;BYMONTHDAY=31", "FREQ=YEARLY;BYMONTH=13"}) {
    SCOPED_TRACE(rule);
    std::vector<std::optional<std::vector<Millis>>> fresh;
    for (const auto& q : kQueries) {
      ForgetEvaluatedRules();
      fresh.push_back(EvaluateRule(rule, first, At(q.from), At(q.to), q.cap));
    }
    ForgetEvaluatedRules();
    for (std::size_t i = 0; i < std::size(kQueries); ++i) {
      SCOPED_TRACE(i);
      const auto& q = kQueries[i];
      EXPECT_EQ(EvaluateRule(rule, first, At(q.from), At(q.to), q.cap), fresh[i]);
    }
  }
}

TEST(RruleTest, UnparseableRulesGiveNothing) {
  for (const char* rule : {"", "FREQ=SOMETIMES", "FREQ=DAILY;FOO=1", "garbage", "INTERVAL=2"}) {
    SCOPED_TRACE(rule);
    EXPECT_FALSE(IsParsableRule(rule));
    EXPECT_FALSE(EvaluateRule(rule, At("2026-01-01"), At("2026-01-01"), At("2027-01-01"), 10));
  }
  EXPECT_TRUE(IsParsableRule("RRULE:FREQ=DAILY"));
  // Rules that can never match give nothing, whether libical refuses them or walks them.
  for (const char* rule :
       {"FREQ=YEARLY;BYMONTH=2;BYMONTHDAY=30", "FREQ=DAILY;BYMONTH=2;BYMONTHDAY=30"}) {
    SCOPED_TRACE(rule);
    const auto results =
        EvaluateRule(rule, At("2026-01-01"), At("2026-01-02"), At("2027-12-31"), 10);
    EXPECT_TRUE(!results || results->empty());
  }
}

TEST(RruleTest, ReadsAndRewritesParts) {
  const std::string rule = "rrule:FREQ=WEEKLY;interval=2;;UNTIL=20250131T235959Z;BYDAY=MO";
  EXPECT_EQ(RulePart(rule, "INTERVAL"), "2");
  EXPECT_EQ(RulePart(rule, "COUNT"), std::nullopt);
  EXPECT_EQ(WithoutRuleParts(rule, {"UNTIL", "COUNT"}), "FREQ=WEEKLY;INTERVAL=2;BYDAY=MO");
  EXPECT_EQ(WithRulePart(rule, "UNTIL", "20260101T000000"),
            "FREQ=WEEKLY;INTERVAL=2;UNTIL=20260101T000000;BYDAY=MO");
  EXPECT_EQ(WithRulePart("FREQ=DAILY", "COUNT", "3"), "FREQ=DAILY;COUNT=3");
  EXPECT_EQ(FormatRuleDateTime(At("2025-01-31T23:59:59"), true), "20250131T235959Z");
}

// A rule that never matches is given up after decades of silence instead of being walked to the
// end of the window, while rare but real occurrences after long silences are still found.
TEST(RruleTest, RulesThatNeverMatchAreGivenUp) {
  const struct {
    const char* rule;
    const char* first;
    std::vector<const char*> expected;
  } kCases[] = {
      {"FREQ=DAILY;BYMONTHDAY=31;BYMONTH=2", "2026-01-01", {}},
      {"FREQ=MONTHLY;BYMONTHDAY=31;BYMONTH=2", "2026-01-01", {}},
      {"FREQ=YEARLY;BYMONTHDAY=30;BYMONTH=2;COUNT=3", "2026-01-01", {}},
      // 2100 is no leap year: eight years between two 29ths of February.
      {"FREQ=DAILY;BYMONTHDAY=29;BYMONTH=2;COUNT=2", "2097-01-01", {"2104-02-29", "2108-02-29"}},
      // A 29th of February that is a Monday: 2072, then 2112.
      {"FREQ=DAILY;BYMONTHDAY=29;BYMONTH=2;BYDAY=MO", "2073-01-01", {"2112-02-29", "2140-02-29", "2168-02-29"}},
      {"FREQ=YEARLY;INTERVAL=60", "2026-03-01", {"2026-03-01", "2086-03-01", "2146-03-01"}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.rule);
    ForgetEvaluatedRules();
    const auto results = EvaluateRule(c.rule, At(c.first), At(c.first), At("9999-12-31"), 3);
    ASSERT_TRUE(results.has_value());
    std::vector<Millis> expected;
    for (const char* day : c.expected) expected.push_back(At(day));
    EXPECT_EQ(*results, expected);
  }
}

// Rules that must be walked from their first occurrence give up after a bounded walk instead of
// stepping through years of seconds or a count of millions to reach the window.
TEST(RruleTest, WalksFromFarBackAreBounded) {
  for (const char* rule : {"FREQ=SECONDLY", "FREQ=DAILY;COUNT=100000000"}) {  // from year 1000
    SCOPED_TRACE(rule);
    ForgetEvaluatedRules();
    const auto results =
        EvaluateRule(rule, At("1000-01-01"), At("2026-12-01"), At("2026-12-02"), 10);
    ASSERT_TRUE(results.has_value());
    EXPECT_TRUE(results->empty());
  }
  // A walk within the bound still finds what is there.
  const auto near = EvaluateRule("FREQ=DAILY;COUNT=30000", At("1950-01-01"), At("2026-12-01"),
                                 At("2026-12-02"), 10);
  ASSERT_TRUE(near.has_value());
  EXPECT_EQ(*near, std::vector<Millis>({At("2026-12-01"), At("2026-12-02")}));
}

}  // namespace
}  // namespace korvalen::time
