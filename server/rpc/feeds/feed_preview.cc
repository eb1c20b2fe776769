/*
 * Answers whether a new address seems to hold the same calendar as the stored events, without
 * writing to the feed. The caller, the rate limit, the arguments and the ownership are checked in
 * that order, and only then is the address fetched and parsed. The stored UIDs are then compared
 * with the fetched ones. Refusals of the call are RPC errors, while a bad address, a failed fetch
 * or an unreadable calendar is a normal 200 answer with "ok" false.
 */
#include "korvalen/server/rpc/feed_preview.h"

#include <unordered_set>

#include "feeds/feed_store.h"
#include "korvalen/model/bounded_json.h"
#include "korvalen/model/text.h"
#include "korvalen/server/auth/session.h"
#include "korvalen/server/feeds/ical_parse.h"
#include "korvalen/server/items/access.h"
#include "korvalen/server/rpc/rpc_api.h"
#include "korvalen/view/list_query.h"

namespace korvalen::server {
namespace {

using nlohmann::json;

struct PreviewArgs {
  std::string calendar_id;
  std::string url;
};

// Strict on purpose of the message: an unknown member is refused by its name, before the known
// ones are looked at.
Result<PreviewArgs> ReadArgs(const std::string& body) {
  auto doc = model::ParseBoundedJson(body, model::kMessageBounds);
  if (!doc.ok()) return doc.status();
  if (!doc->is_object()) return Status("BAD_JSON", "syntax");
  for (const auto& [key, value] : doc->items()) {
    if (key != "calendar_id" && key != "url") return Status("BAD_ARG", key);
  }
  // A missing member becomes null here and so fails the same string check as one of the wrong
  // type.
  const json id = doc->value("calendar_id", json());
  if (!id.is_string() || !view::IsUuid(id.get_ref<const std::string&>())) {
    return Status("BAD_ARG", "calendar_id");
  }
  const json url = doc->value("url", json());
  // The same bound as a subscription's link.
  const auto length =
      url.is_string() ? model::Utf16Length(url.get_ref<const std::string&>()) : std::nullopt;
  // The length is taken before trimming, so blanks around the link count towards the bound.
  if (!length || *length > feeds::kMaxFeedUrlLength) return Status("BAD_ARG", "url");
  return PreviewArgs{id.get<std::string>(), Trim(url.get<std::string>())};
}

// Carries the same counting fields as a good answer, at zero, so a reader finds them in both.
json Failed(const std::string& error) {
  return {{"ok", false}, {"error", error}, {"same", false}, {"matched", 0}, {"old_total", 0},
          {"comments_lost", 0}};
}

// The calendar's events as its feed holds them now (UID -> comments on the event), for the
// calendar's owner; nullopt when the caller is no owner of it.
std::optional<std::vector<std::pair<std::string, int64_t>>> OwnedCalendarEvents(
    Services& s, const Caller& caller, const std::string& calendar_id, Status& failure) {
  std::optional<std::vector<std::pair<std::string, int64_t>>> events;
  failure = s.db.Run(TxMode::kRead, [&](Tx& tx) -> Status {
    // Starts from nothing, so that a repeated run of this body could not keep rows of an earlier
    // one.
    events.reset();
    const auto account = LoadAccountState(tx, caller);
    if (!account || !account->approved || account->deleted) return Status::Ok();
    if (LevelOf(tx, caller.user_id, calendar_id) != model::AccessLevel::kOwner) {
      return Status::Ok();
    }
    // From here an empty list means an owned calendar without events, while nullopt still means no
    // access.
    events.emplace();
    for (const Row& r : tx.Query("SELECT f.uid, i.comment_version FROM feed_events f JOIN items "
                                 "i ON i.id = f.item_id WHERE f.calendar_id = ? AND f.gone_at "
                                 "IS NULL",
                                 {calendar_id})) {
      events->emplace_back(r.Text(0), r.Int(1));
    }
    return Status::Ok();
  });
  return events;
}

}  // namespace

HttpResponse PreviewFeed(Services& s, const feeds::FetchLimits& limits, const HttpRequest& request) {
  auto caller = ReadCaller(request, s);
  if (!caller.ok()) return RpcError(caller.status());
  if (!caller->has_value()) return RpcError(Status("UNAUTHORIZED"));
  const Caller& who = **caller;
  // Counted before the body is read, so malformed requests use up the minute as well.
  if (!s.limiter.Allow("feed-preview:" + who.user_id, kFeedPreviewsPerMinute,
                       std::chrono::minutes(1))) {
    return RpcError(Status("RATE_LIMITED"));
  }
  auto args = ReadArgs(request.body);
  if (!args.ok()) return RpcError(args.status());
  Status failure;
  const auto old_events = OwnedCalendarEvents(s, who, args->calendar_id, failure);
  if (!failure.ok()) return RpcError(failure);
  if (!old_events) return RpcError(Status("FORBIDDEN"));
  if (!feeds::FeedUrlHost(args->url)) return HttpResponse::Json(200, Failed("bad_url"));
  // The read transaction has ended by now; none is held open while the other server is waited for.
  const feeds::FetchResult fetched = feeds::FetchFeed({.url = args->url}, limits);
  if (!fetched.error.empty()) return HttpResponse::Json(200, Failed(fetched.error));
  auto parsed = feeds::ParseCalendar(fetched.body);
  if (!parsed.ok()) return HttpResponse::Json(200, Failed(parsed.status().detail()));
  std::unordered_set<std::string> new_uids;
  for (const feeds::ParsedEvent& e : parsed->events) new_uids.insert(e.uid);
  int64_t matched = 0, comments_lost = 0;
  for (const auto& [uid, comments] : *old_events) {
    if (new_uids.contains(uid)) {
      ++matched;
    } else {
      comments_lost += comments;
    }
  }
  const auto old_total = static_cast<int64_t>(old_events->size());
  // At least half of the stored UIDs must be found again. Doubling avoids a rounded half: 2 of 4
  // gives 4 >= 4 and passes, 1 of 3 gives 2 >= 3 and fails. With nothing stored, only a feed
  // without events counts as the same.
  const bool same = (matched > 0 && 2 * matched >= old_total) ||
                    (old_total == 0 && parsed->events.empty());
  json answer = {{"ok", true},       {"same", same},
                 {"matched", matched}, {"old_total", old_total},
                 {"comments_lost", comments_lost}};
  if (parsed->name) answer["name"] = *parsed->name;
  return HttpResponse::Json(200, answer);
}

}  // namespace korvalen::server
