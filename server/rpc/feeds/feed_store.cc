/*
 * Reads and seals feed addresses, works out when a feed is next due, and hides or shows a feed's
 * events. The scheduling functions only compute a time from their arguments; the caller stores it
 * in next_at. The functions that touch the database work inside the caller's transaction, so their
 * changes stand or fall with the rest of it. Hiding an event removes its owner's access row and
 * keeps the item, which is why it can be shown again later.
 */
#include "feeds/feed_store.h"

#include <algorithm>
#include <cctype>

#include "korvalen/server/items/access.h"

namespace korvalen::server::feeds {
namespace {

constexpr std::chrono::minutes kFirstRetry{15};

std::string Lower(std::string_view text) {
  std::string out(text);
  // The cast matters: std::tolower is undefined for negative values, which a plain char may hold
  // for bytes above 0x7f.
  for (char& ch : out) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  return out;
}

}  // namespace

std::optional<std::string> FeedUrlHost(std::string_view url) {
  for (const char ch : url) {
    if (static_cast<unsigned char>(ch) <= 0x20 || ch == 0x7f) return std::nullopt;
  }
  const size_t sep = url.find("://");
  if (sep == std::string_view::npos) return std::nullopt;
  const std::string scheme = Lower(url.substr(0, sep));
  if (scheme != "http" && scheme != "https" && scheme != "webcal") return std::nullopt;
  std::string_view authority = url.substr(sep + 3);
  // The authority is cut off first, so an '@' or ':' in the path or query cannot be mistaken for
  // part of the host.
  authority = authority.substr(0, authority.find_first_of("/?#"));
  // Uses the last '@', so one inside the user info does not end up in the host.
  if (const size_t at = authority.rfind('@'); at != std::string_view::npos) {
    authority = authority.substr(at + 1);
  }
  std::string_view host;
  // An IPv6 address contains colons itself, so its end is the closing bracket and not the first
  // ':'.
  if (authority.starts_with('[')) {
    const size_t close = authority.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    host = authority.substr(0, close + 1);
  } else {
    host = authority.substr(0, authority.find(':'));
  }
  if (host.empty() || host == "[]") return std::nullopt;
  return Lower(host);
}

bool IsRefreshHours(int64_t hours) {
  return hours == 1 || hours == 6 || hours == 24;
}

// The fields are read by position, so a change to the SELECT list has to be matched in the indexes
// below. The sealed address is kept beside the opened one because Record compares it with the
// stored text.
std::optional<FeedRow> LoadFeed(Tx& tx, const Services& services, std::string_view calendar_id,
                                bool for_update) {
  const auto r = tx.QueryOne(
      std::string("SELECT calendar_id, owner_id, url_sealed, host, refresh_hours, ok_at, error, "
                  "events, etag, last_modified, content_hash, next_at, failures, "
                  "fetch_started_at, paused FROM feeds WHERE calendar_id = ?") +
          (for_update ? tx.ForUpdate() : ""),
      {calendar_id});
  if (!r) return std::nullopt;
  return FeedRow{.calendar_id = r->Text(0),
                 .owner_id = r->Text(1),
                 .url = OpenSecret(services.keys.secret_key, r->Text(2)).value_or(""),
                 .url_sealed = r->Text(2),
                 .host = r->Text(3),
                 .refresh_hours = r->Int(4),
                 .ok_at = r->Opt(5),
                 .error = r->Opt(6),
                 .events = r->Int(7),
                 .etag = r->Opt(8),
                 .last_modified = r->Opt(9),
                 .content_hash = r->Opt(10),
                 .next_at = r->Text(11),
                 .failures = r->Int(12),
                 .fetch_started_at = r->Opt(13),
                 .paused = r->Bool(14)};
}

std::string SealUrl(Services& services, std::string_view url) {
  return SealSecret(services.keys.secret_key, url, services.random);
}

// For 6 hours the interval is 21,600,000 ms. A draw of 0 gives a spread of -0.05 and 20,520,000
// ms, or 5 h 42 min; the largest draw stays just under 6 h 18 min.
std::string NextFetchAt(Services& services, TimePoint now, int64_t refresh_hours) {
  const int64_t interval_ms = refresh_hours * 3600 * 1000;
  uint32_t draw = 0;
  services.random.Fill({reinterpret_cast<uint8_t*>(&draw), sizeof draw});
  // A spread of ±5 %: draw / 2^32 lies in [0, 1).
  const double spread = (static_cast<double>(draw) / 4294967296.0 - 0.5) * 0.1;
  const auto jittered = static_cast<int64_t>(static_cast<double>(interval_ms) * (1.0 + spread));
  return FormatTime(now + std::chrono::milliseconds(jittered));
}

std::string RetryAt(TimePoint now, int64_t failures, int64_t refresh_hours) {
  const std::chrono::milliseconds interval = std::chrono::hours(refresh_hours);
  std::chrono::milliseconds wait = kFirstRetry;
  // Doubling stops once the interval is reached, so a large failure count can neither overflow the
  // wait nor make the loop long. The last doubling may overshoot, which the min below corrects.
  for (int64_t i = 1; i < failures && wait < interval; ++i) wait *= 2;
  return FormatTime(now + std::min(wait, interval));
}

void HideFeedEvent(Tx& tx, std::string_view item_id) {
  tx.Exec("DELETE FROM item_access WHERE item_id = ? AND state = 'owner'", {item_id});
}

void ShowFeedEvent(Tx& tx, std::string_view item_id, std::string_view owner_id,
                   std::string_view at) {
  AddOwner(tx, item_id, owner_id, at);
}

// The query looks for the feed in the opposite state, so one lookup covers both "no subscription"
// and "already so". It also locks the row where the store supports that.
std::optional<Notice> SetFeedPaused(Tx& tx, std::string_view calendar_id, bool paused,
                                    std::string_view at) {
  const auto feed = tx.QueryOne(
      std::string("SELECT owner_id FROM feeds WHERE calendar_id = ? AND paused = ?") +
          tx.ForUpdate(),
      {calendar_id, !paused});
  if (!feed) return std::nullopt;
  const std::string owner = feed->Text(0);
  tx.Exec("UPDATE feeds SET paused = ? WHERE calendar_id = ?", {paused, calendar_id});
  nlohmann::json entries = nlohmann::json::array();
  // Events with gone_at set are left out: they are hidden because the feed dropped them, and
  // resuming must not bring them back.
  for (const Row& r : tx.Query("SELECT i.id, i.rev, i.msg_rev FROM feed_events f JOIN items i ON "
                               "i.id = f.item_id WHERE f.calendar_id = ? AND f.gone_at IS NULL "
                               "ORDER BY i.id",
                               {calendar_id})) {
    if (paused) {
      HideFeedEvent(tx, r.Text(0));
    } else {
      ShowFeedEvent(tx, r.Text(0), owner, at);
    }
    // The old revisions equal the current ones, because only access changes here and not the item.
    entries.push_back({{"id", r.Text(0)},
                       {"rev", r.Int(1)},
                       {"msg_rev", r.Int(2)},
                       {"origin", ""},
                       {"new", false},
                       {"old_rev", r.Int(1)},
                       {"old_msg_rev", r.Int(2)}});
  }
  // The paused state has been written by now, so an empty result does not mean that nothing
  // changed.
  if (entries.empty()) return std::nullopt;
  return Notice{{owner}, "item", {{"items", std::move(entries)}}, ""};
}

}  // namespace korvalen::server::feeds
