/*
 * Turns the raw bytes of a calendar feed into named, ordered events, or into a status with a short
 * error code. The body passes cheap text checks first (not empty, right opening line, counts
 * within the limits), and only then does libical build its component tree. The VEVENTs of that
 * tree are grouped by UID and each group goes to BuildEvent, which may drop an event without
 * failing the calendar. Groups hold plain pointers into the tree, so the tree has to live until
 * the last event is built.
 */
#include "korvalen/server/feeds/ical_parse.h"

#include <libical/ical.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <unordered_map>
#include <unordered_set>

#include "ical_event.h"
#include "ical_zone.h"
#include "korvalen/model/text.h"

namespace korvalen::server::feeds {
namespace {

// VEVENTs (masters and changed occurrences together) one calendar may hold: bounds the parse of a
// body that repeats few UIDs very often.
constexpr std::size_t kMaxComponents = 20 * kMaxFeedEvents;
// UIDs are cut to this length before grouping, so two that differ only beyond it end up in the
// same group.
constexpr std::size_t kMaxUid = 1000;

Status Failure(std::string code) {
  return Status("FEED", std::move(code));
}

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() &&
         std::equal(prefix.begin(), prefix.end(), text.begin(), [](char a, char b) {
           // The casts matter because toupper is undefined for negative char values, which bytes
           // outside ASCII can be.
           return std::toupper(static_cast<unsigned char>(a)) ==
                  std::toupper(static_cast<unsigned char>(b));
         });
}

std::string_view Trimmed(std::string_view text) {
  // The byte order mark goes first: it is not white space, and left in place it would hide the
  // BEGIN:VCALENDAR that ParseCalendar looks for.
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
  return text;
}

// Counts the UIDs of VEVENTs and the VEVENTs on the raw lines, so a calendar past the limits
// fails before libical builds anything. Folded UID lines count by their first part, which can only
// undercount; the groups built later are counted again.
bool WithinLimits(std::string_view text) {
  std::unordered_set<std::string_view> uids;
  std::size_t components = 0;
  int depth_in_event = -1;  // -1 outside a VEVENT, 0 directly in it, more inside its alarms
  for (std::size_t start = 0; start < text.size();) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    start = end + 1;
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (StartsWithNoCase(line, "BEGIN:")) {
      // Inside an event, BEGIN:VALARM raises the depth from 0 to 1, so the alarm's UID is not
      // counted; END:VALARM brings it back to 0 and END:VEVENT to -1.
      if (depth_in_event >= 0) {
        ++depth_in_event;
      } else if (StartsWithNoCase(line, "BEGIN:VEVENT")) {
        depth_in_event = 0;
        if (++components > kMaxComponents) return false;
      }
    } else if (StartsWithNoCase(line, "END:") && depth_in_event >= 0) {
      --depth_in_event;
    } else if (depth_in_event == 0 && StartsWithNoCase(line, "UID") && line.size() > 3 &&
               (line[3] == ':' || line[3] == ';')) {
      // The key starts at the colon, so "UID;X=1:abc" and "UID:abc" both count as ":abc". Without
      // a colon the min keeps substr in range, where npos would throw.
      uids.insert(line.substr(std::min(line.find(':'), line.size())));
      if (uids.size() > kMaxFeedEvents) return false;
    }
  }
  return true;
}

std::optional<std::string> XProperty(icalcomponent* calendar, std::string_view name) {
  for (icalproperty* p = icalcomponent_get_first_property(calendar, ICAL_X_PROPERTY); p != nullptr;
       p = icalcomponent_get_next_property(calendar, ICAL_X_PROPERTY)) {
    const char* x_name = icalproperty_get_x_name(p);
    const char* value = icalproperty_get_x(p);
    // The prefix test plus equal length makes this a whole-name match that ignores case; an empty
    // value is passed over and the search goes on.
    if (x_name != nullptr && value != nullptr && *value != '\0' &&
        StartsWithNoCase(x_name, name) && std::string_view(x_name).size() == name.size()) {
      return model::CleanUtf8(value, model::kMaxTitleLength);
    }
  }
  return std::nullopt;
}

struct ComponentDeleter {
  void operator()(icalcomponent* component) const { icalcomponent_free(component); }
};

// The VEVENTs of one UID: the master (without RECURRENCE-ID) and the changed occurrences.
struct Group {
  // Both members borrow from the parsed tree and must not be freed here.
  icalcomponent* master = nullptr;
  std::vector<icalcomponent*> instances;
};

}  // namespace

Result<ParsedCalendar> ParseCalendar(std::string_view body) {
  const std::string_view text = Trimmed(body);
  if (text.empty()) return Failure("empty");
  if (!StartsWithNoCase(text, "BEGIN:VCALENDAR")) return Failure("not_ical");
  if (!WithinLimits(text)) return Failure("too_many_events");
  // libical reads up to a terminating zero, which a string_view does not promise, hence the copy.
  const std::string terminated(text);
  std::unique_ptr<icalcomponent, ComponentDeleter> root(
      icalparser_parse_string(terminated.c_str()));
  if (!root) return Failure("parse");
  icalcomponent* calendar = root.get();
  // The root may be a wrapper around several components; then only the first VCALENDAR in it is
  // read.
  if (icalcomponent_isa(calendar) != ICAL_VCALENDAR_COMPONENT) {
    calendar = icalcomponent_get_first_component(calendar, ICAL_VCALENDAR_COMPONENT);
  }
  if (calendar == nullptr) return Failure("parse");

  std::string default_zone = "UTC";
  if (const auto named = XProperty(calendar, "X-WR-TIMEZONE")) {
    // A zone name that maps to nothing leaves floating times in UTC.
    if (std::string zone = internal::IanaZoneFor(*named); !zone.empty()) default_zone = zone;
  }
  // The map has no order of its own, so this keeps the UIDs as they first appear in the feed.
  std::vector<std::string> order;
  std::unordered_map<std::string, Group> groups;
  for (icalcomponent* event = icalcomponent_get_first_component(calendar, ICAL_VEVENT_COMPONENT);
       event != nullptr;
       event = icalcomponent_get_next_component(calendar, ICAL_VEVENT_COMPONENT)) {
    const char* uid = icalcomponent_get_uid(event);
    if (uid == nullptr || *uid == '\0') continue;
    std::string key = model::CleanUtf8(uid, kMaxUid);
    auto [it, added] = groups.try_emplace(key);
    if (added) {
      if (groups.size() > kMaxFeedEvents) return Failure("too_many_events");
      order.push_back(std::move(key));
    }
    if (icalcomponent_get_first_property(event, ICAL_RECURRENCEID_PROPERTY) != nullptr) {
      // A later VEVENT without RECURRENCE-ID for the same UID is ignored: the first one stays
      // master.
      it->second.instances.push_back(event);
    } else if (it->second.master == nullptr) {
      it->second.master = event;
    }
  }

  ParsedCalendar parsed;
  parsed.name = XProperty(calendar, "X-WR-CALNAME");
  for (std::string& uid : order) {
    // The group is looked up before uid is moved away below; the map keeps its own copy of the
    // key, so the reference stays valid.
    const Group& group = groups.at(uid);
    if (auto event = internal::BuildEvent(std::move(uid), group.master, group.instances, default_zone)) {
      parsed.events.push_back(std::move(*event));
    }
  }
  return parsed;
}

}  // namespace korvalen::server::feeds
