#include "feeds/feed_procedures.h"

#include "feeds/feed_store.h"
#include "items/item_call.h"
#include "korvalen/model/item_type.h"
#include "korvalen/server/auth/session.h"

namespace korvalen::server {
namespace {

using nlohmann::json;
namespace it = model::item_type;

constexpr size_t kMaxCalendarTitleLength = 300;

// The trimmed p_url and its host; "BAD_ARG:p_url" unless an http(s) or webcal link.
Result<std::pair<std::string, std::string>> UrlArg(const CallContext& c) {
  std::string url = Trim(c.String("p_url"));
  auto host = feeds::FeedUrlHost(url);
  if (!host) return Status("BAD_ARG", "p_url");
  return std::pair{std::move(url), std::move(*host)};
}

// The feed of the calendar named by p_calendar, for its owner: "NOT_FOUND" when the calendar is
// unknown, invisible, not the caller's own or no subscription; "STALE_VERSION:<current>" when
// p_expected_version names another version of the calendar; with `for_change` also "TRASHED".
Result<feeds::FeedRow> OwnFeed(CallContext& c, bool for_change) {
  auto id = IdArg(c, "p_calendar");
  if (!id.ok()) return id.status();
  auto v = LoadVisibleItem(c.tx, c.user_id(), *id, for_change);
  if (!v || v->level != model::AccessLevel::kOwner) return Status("NOT_FOUND");
  const json& expected = c.args.at("p_expected_version");
  if (!expected.is_null() && expected.get<int64_t>() != v->item.version) {
    return Status("STALE_VERSION", std::to_string(v->item.version));
  }
  auto feed = feeds::LoadFeed(c.tx, c.services, *id, for_change);
  if (!feed) return Status("NOT_FOUND");
  if (for_change && v->item.trashed()) return Status("TRASHED");
  return std::move(*feed);
}

Result<json> Subscribe(CallContext& c) {
  auto id = NewId(c);
  if (!id.ok()) return id.status();
  auto url = UrlArg(c);
  if (!url.ok()) return url.status();
  auto repeat = IsRepeat(c, *id, it::kEventFolder);
  if (!repeat.ok()) return repeat.status();
  if (*repeat) return json(*id);
  const int64_t used =
      c.tx.QueryOne("SELECT COUNT(*) FROM feeds WHERE owner_id = ?", {c.user_id()})->Int(0);
  if (used >= feeds::kMaxFeedsPerUser) {
    return Status("QUOTA_FEEDS",
                  std::to_string(used) + ":" + std::to_string(feeds::kMaxFeedsPerUser));
  }
  // Without a name the calendar is named by its host: the whole link may carry a token.
  std::string title = Trim(c.OptString("p_title").value_or(""));
  if (title.empty()) title = url->second;
  auto created = Create(c, *id, {.type = std::string(it::kEventFolder), .title = title});
  if (!created.ok()) return created;
  const std::string now = FormatTime(c.now());
  c.tx.Exec(
      "INSERT INTO feeds (calendar_id, owner_id, url_sealed, host, refresh_hours, next_at, "
      "created_at) VALUES (?, ?, ?, ?, ?, ?, ?)",
      {*id, c.user_id(), feeds::SealUrl(c.services, url->first), url->second,
       feeds::kDefaultRefreshHours, now, now});
  return created;
}

Result<json> FeedStatus(CallContext& c) {
  auto id = IdArg(c, "p_calendar");
  if (!id.ok()) return id.status();
  const auto v = LoadVisibleItem(c.tx, c.user_id(), *id);
  if (!v || v->level != model::AccessLevel::kOwner) return Status("NOT_FOUND");
  const auto feed = feeds::LoadFeed(c.tx, c.services, *id);
  if (!feed) return json(nullptr);
  const auto opt = [](const std::optional<std::string>& s) { return s ? json(*s) : json(); };
  return json{{"url", feed->url},
              {"ok_at", opt(feed->ok_at)},
              {"error", opt(feed->error)},
              {"events", feed->events},
              {"refresh_hours", feed->refresh_hours}};
}

Result<json> SetRefresh(CallContext& c) {
  const int64_t hours = c.args.at("p_hours").get<int64_t>();
  if (!feeds::IsRefreshHours(hours)) return Status("BAD_ARG", "p_hours");
  auto feed = OwnFeed(c, /*for_change=*/true);
  if (!feed.ok()) return feed.status();
  // A shorter interval brings the next fetch forward; a longer one waits for the next fetch.
  std::string next_at = feed->next_at;
  if (feed->failures == 0 && feed->ok_at) {
    if (const auto ok_at = ParseTime(*feed->ok_at)) {
      next_at = std::min(next_at, feeds::NextFetchAt(c.services, *ok_at, hours));
    }
  }
  c.tx.Exec("UPDATE feeds SET refresh_hours = ?, next_at = ? WHERE calendar_id = ?",
            {hours, next_at, feed->calendar_id});
  return json(nullptr);
}

Result<json> Refresh(CallContext& c) {
  auto feed = OwnFeed(c, /*for_change=*/true);
  if (!feed.ok()) return feed.status();
  const std::string now = FormatTime(c.now());
  const std::string recent = FormatTime(c.now() - feeds::kRefreshCoalesce);
  if (feed->fetch_started_at && *feed->fetch_started_at > recent) return json(nullptr);
  c.tx.Exec("UPDATE feeds SET next_at = ? WHERE calendar_id = ? AND next_at > ?",
            {now, feed->calendar_id, now});
  return json(nullptr);
}

Result<json> Replace(CallContext& c) {
  auto url = UrlArg(c);
  if (!url.ok()) return url.status();
  auto feed = OwnFeed(c, /*for_change=*/true);
  if (!feed.ok()) return feed.status();
  // The new address starts afresh: nothing the old one answered says anything about it. Events
  // whose UIDs the new one holds too keep their items when it is applied.
  c.tx.Exec(
      "UPDATE feeds SET url_sealed = ?, host = ?, etag = NULL, last_modified = NULL, "
      "content_hash = NULL, error = NULL, failures = 0, next_at = ? WHERE calendar_id = ?",
      {feeds::SealUrl(c.services, url->first), url->second, FormatTime(c.now()),
       feed->calendar_id});
  return json(nullptr);
}

}  // namespace

void RegisterFeedProcedures(ProcedureRegistry& procedures) {
  const ArgSpec calendar{"p_calendar", ArgType::kString, true, 36};
  const ArgSpec expected{"p_expected_version", ArgType::kInteger};
  const ArgSpec url{"p_url", ArgType::kString, true, feeds::kMaxFeedUrlLength};
  procedures.Add({"feed_subscribe",
                  Need::kMember,
                  TxMode::kWrite,
                  {{"p_id", ArgType::kString, false, 36},
                   {"p_title", ArgType::kString, false, kMaxCalendarTitleLength},
                   url,
                   expected},
                  Subscribe});
  procedures.Add({"feed_status", Need::kMember, TxMode::kRead, {calendar, expected}, FeedStatus});
  procedures.Add({"feed_set_refresh",
                  Need::kMember,
                  TxMode::kWrite,
                  {calendar, {"p_hours", ArgType::kInteger, true}, expected},
                  SetRefresh});
  procedures.Add({"feed_refresh", Need::kMember, TxMode::kWrite, {calendar, expected}, Refresh});
  procedures.Add(
      {"feed_replace", Need::kMember, TxMode::kWrite, {calendar, url, expected}, Replace});
}

}  // namespace korvalen::server
