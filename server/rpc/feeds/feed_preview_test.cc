// The preview of a new address for a subscription, on both stores: what it counts, who may ask,
// how often, and that it never changes the subscription.
#include "feeds/feed_test_support.h"
#include "korvalen/server/rpc/feed_preview.h"

namespace korvalen::server::testing {
namespace {

// Sends previews over HTTP, so the tests see the status codes and bodies a client would get.
class FeedPreviewTest : public FeedTest {
 protected:
  // An empty token leaves the Authorization header out, which is how the signed-out case is made.
  HttpResult Preview(const std::string& token, const json& body) {
    std::vector<std::string> headers = {"Content-Type: application/json"};
    if (!token.empty()) headers.push_back("Authorization: Bearer " + token);
    return server().http().Send("POST", "/feeds/v1/preview", body.dump(), headers);
  }
  // Fits failed fetches too: they also answer 200 and differ only in the body.
  json PreviewOk(const SignedIn& u, const std::string& calendar, const std::string& path) {
    const HttpResult r = Preview(u.access_token, {{"calendar_id", calendar},
                                                  {"url", publisher().Url(path)}});
    EXPECT_EQ(r.status, 200) << r.body;
    return r.json();
  }
};

TEST_P(FeedPreviewTest, ComparesUidsAndChangesNothing) {
  const auto ann = User("ann");
  // These four events are the stored side of the comparisons below, hence old_total 4.
  publisher().Set("/now.ics", {.body = Ics({{"a@x", "A"}, {"b@x", "B"}, {"c@x", "C"}, {"d@x", "D"}})});
  const std::string calendar = Subscribe(ann, "/now.ics");
  Fetch();
  publisher().Set("/half.ics", {.body = Ics({{"a@x", "A"}, {"b@x", "B"}, {"x@x", "X"}}, "Team")});
  publisher().Set("/one.ics", {.body = Ics({{"a@x", "A"}, {"y@x", "Y"}})});
  publisher().Set("/other.ics", {.body = Ics({{"p@x", "P"}})});
  publisher().Set("/page.html", {.body = "<html></html>"});
  // Taken before and after the previews, to show that neither good nor failed ones write to these
  // tables.
  const auto calendar_rows = [&] { return TableRows({"feeds", "feed_events", "items"}); };
  const auto before = calendar_rows();
  // Two of four found again is just enough for "same" (2 * 2 >= 4), one of four is not (2 < 4).
  // The extra event x@x in /half.ics does not count against it. Only /half.ics gives its calendar
  // a name, so only that answer has one.
  const struct {
    const char* path;
    json answer;
  } kCases[] = {
      {"/half.ics",
       {{"ok", true}, {"same", true}, {"matched", 2}, {"old_total", 4}, {"comments_lost", 0},
        {"name", "Team"}}},
      {"/one.ics",
       {{"ok", true}, {"same", false}, {"matched", 1}, {"old_total", 4}, {"comments_lost", 0}}},
      {"/other.ics",
       {{"ok", true}, {"same", false}, {"matched", 0}, {"old_total", 4}, {"comments_lost", 0}}},
      {"/missing.ics",
       {{"ok", false}, {"error", "http_404"}, {"same", false}, {"matched", 0}, {"old_total", 0},
        {"comments_lost", 0}}},
      {"/page.html",
       {{"ok", false}, {"error", "not_ical"}, {"same", false}, {"matched", 0}, {"old_total", 0},
        {"comments_lost", 0}}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(PreviewOk(ann, calendar, c.path), c.answer);
  }
  EXPECT_EQ(calendar_rows(), before);

  // A calendar without events and a feed without them look alike; comments on events that
  // would go are counted.
  const std::string plain = Item(ann, "event_folder");
  // This calendar has no subscription at all, yet its owner may ask. Nothing is stored and the
  // feed holds one event, so the two are not the same.
  EXPECT_EQ(PreviewOk(ann, plain, "/other.ics")["same"], false);
  // /half.ics lacks both c@x and d@x, so their comments add up to 2 + 2 = 4.
  Sql("UPDATE items SET comment_version = 2 WHERE id IN (SELECT item_id FROM feed_events WHERE "
      "uid IN ('c@x', 'd@x'))");
  EXPECT_EQ(PreviewOk(ann, calendar, "/half.ics")["comments_lost"], 4);
}

TEST_P(FeedPreviewTest, RefusesStrangersBadBodiesAndTooManyChecks) {
  const auto ann = User("ann");
  const auto bob = User("bob");
  publisher().Set("/f.ics", {.body = Ics({{"a@x", "A"}})});
  const std::string calendar = Subscribe(ann, "/f.ics");
  // Bob can now reach the calendar but does not own it, so his 403 below comes from the ownership
  // check.
  Grant(calendar, bob, 3);
  const json body = {{"calendar_id", calendar}, {"url", publisher().Url("/f.ics")}};
  // A null message means that only the status is compared. The long link is 20 characters of
  // prefix and 1981 letters, 2001 in all, one past the bound. The unknown calendar gets the same
  // answer as a calendar of somebody else, so the reply does not tell them apart.
  const struct {
    const char* what;
    std::string token;
    json body;
    long status;
    const char* message;
  } kCases[] = {
      {"signed out", "", body, 401, "UNAUTHORIZED"},
      {"a forged token", "abc.def.ghi", body, 401, nullptr},
      {"not an owner", bob.access_token, body, 403, "FORBIDDEN"},
      {"an unknown calendar", ann.access_token,
       {{"calendar_id", NewId()}, {"url", publisher().Url("/f.ics")}}, 403, "FORBIDDEN"},
      {"no calendar id", ann.access_token, {{"url", "https://example.com/a.ics"}}, 400,
       "BAD_ARG:calendar_id"},
      {"a number for the link", ann.access_token, {{"calendar_id", calendar}, {"url", 5}}, 400,
       "BAD_ARG:url"},
      {"a link past 2 000 characters", ann.access_token,
       {{"calendar_id", calendar}, {"url", "https://example.com/" + std::string(1981, 'a')}}, 400,
       "BAD_ARG:url"},
      {"an unknown member", ann.access_token,
       {{"calendar_id", calendar}, {"url", "https://example.com/a.ics"}, {"x", 1}}, 400,
       "BAD_ARG:x"},
      {"an array", ann.access_token, json::array({1}), 400, "BAD_JSON:syntax"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    const HttpResult r = Preview(c.token, c.body);
    EXPECT_EQ(r.status, c.status) << r.body;
    if (c.message) EXPECT_EQ(r.json().value("message", ""), c.message) << r.body;
  }
  // Passes the argument checks, which look at type and length only, and fails at the check of the
  // link's form.
  const HttpResult bad_link = Preview(ann.access_token, {{"calendar_id", calendar}, {"url", "ftp://x/y"}});
  EXPECT_EQ(bad_link.json()["error"], "bad_url");

  // Ten a minute for each user: ann has used seven above.
  for (int i = 0; i < kFeedPreviewsPerMinute - 7; ++i) {
    EXPECT_EQ(Preview(ann.access_token, body).status, 200);
  }
  // The eleventh call within the minute.
  EXPECT_EQ(Preview(ann.access_token, body).status, 429);
  EXPECT_EQ(Preview(bob.access_token, body).status, 403);  // bob's minute is his own
  // One second more than the limiter's window, after which ann may ask again.
  server().clock().Advance(std::chrono::seconds(61));
  EXPECT_EQ(Preview(ann.access_token, body).status, 200);
}

// Runs the tests above once for each entry of kStores.
INSTANTIATE_TEST_SUITE_P(Stores, FeedPreviewTest, ::testing::ValuesIn(kStores), StoreName);

}  // namespace
}  // namespace korvalen::server::testing
