/*
 * Drives subscriptions through the same procedures a client calls, and reads back what the user's
 * listing shows, joined with the store to key each event by its UID.
 */
#include "feeds/feed_test_support.h"

namespace korvalen::server::testing {

std::string FeedTest::Subscribe(const SignedIn& u, const std::string& path,
                                const std::string& title) {
  return Ok(u, "feed_subscribe", {{"p_title", title}, {"p_url", publisher_.Url(path)}});
}

std::map<std::string, nlohmann::json> FeedTest::Events(const SignedIn& u,
                                                       const std::string& calendar) {
  std::map<std::string, std::string> uids;  // item id -> UID
  // An unknown calendar gives no pairs here, and so an empty result rather than a failure.
  for (const Row& r : Sql("SELECT item_id, uid FROM feed_events WHERE calendar_id = ?", {calendar})) {
    uids[r.Text(0)] = r.Text(1);
  }
  std::map<std::string, json> out;
  const json rows = Ok(u, "list_my_core", {{"p_types", {"event"}}, {"p_show_all", true}});
  for (const json& row : rows) {
    if (!row.contains("id")) continue;  // a held counter
    const auto it = uids.find(row["id"].get<std::string>());
    // Rows of other calendars drop out, and a UID missing from the result means the listing did
    // not show that event.
    if (it != uids.end()) out[it->second] = row;
  }
  return out;
}

}  // namespace korvalen::server::testing
