/*
 * Translates between frame text and ChannelFrame in two layouts: an object with named members, or
 * an array of five members in fixed order. ForVersion picks the layout once from the client's
 * version, and Decode, Encode and Broadcast branch on it, so a client is answered in the form it
 * speaks.
 */
#include "frame_codec.h"

#include "korvalen/model/bounded_json.h"

namespace korvalen::server {
namespace {

using nlohmann::json;

// Positions of the members in a 2.0.0 frame.
enum ArrayMember : size_t { kJoinRef, kRef, kTopic, kEvent, kPayload, kArrayMembers };

// Invalid UTF-8 becomes the replacement character; with the library's default handler dump would
// throw instead.
std::string Dump(const json& value) {
  return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

Result<ChannelFrame> FromObject(json& j) {
  if (!j.is_object()) return Status("BAD_FRAME");
  const auto topic = j.find("topic");
  const auto event = j.find("event");
  if (topic == j.end() || !topic->is_string() || event == j.end() || !event->is_string()) {
    return Status("BAD_FRAME");
  }
  // Members taken out of the frame, not copied.
  const auto take = [&j](const char* name, json absent) {
    const auto it = j.find(name);
    return it == j.end() ? absent : std::move(*it);
  };
  // A missing payload becomes an empty object, and a missing ref or join_ref becomes null. The
  // array form has no such defaults and needs all five members.
  return ChannelFrame{topic->get<std::string>(), event->get<std::string>(),
                      take("payload", json::object()), take("ref", nullptr),
                      take("join_ref", nullptr)};
}

Result<ChannelFrame> FromArray(json& j) {
  if (!j.is_array() || j.size() != kArrayMembers || !j[kTopic].is_string() ||
      !j[kEvent].is_string()) {
    return Status("BAD_FRAME");
  }
  // The types of payload, ref and join_ref are not checked, so code that uses the frame must test
  // them itself.
  return ChannelFrame{j[kTopic].get<std::string>(), j[kEvent].get<std::string>(),
                      std::move(j[kPayload]), std::move(j[kRef]), std::move(j[kJoinRef])};
}

}  // namespace

std::optional<FrameCodec> FrameCodec::ForVersion(const std::string* vsn) {
  // A client that names no version gets the object layout, while an unknown one such as "3.0.0"
  // gives nullopt.
  if (!vsn || *vsn == "1.0.0") return FrameCodec(Layout::kObject);
  if (*vsn == "2.0.0") return FrameCodec(Layout::kArray);
  return std::nullopt;
}

Result<ChannelFrame> FrameCodec::Decode(std::string_view text) const {
  auto parsed = model::ParseBoundedJson(text, model::kMessageBounds);
  if (!parsed.ok()) return parsed.status();
  return layout_ == Layout::kObject ? FromObject(*parsed) : FromArray(*parsed);
}

std::string FrameCodec::Encode(const std::string& topic, const std::string& event,
                               const json& payload, const json& ref, const json& join_ref) const {
  if (layout_ == Layout::kArray) return Dump(json::array({join_ref, ref, topic, event, payload}));
  return Dump(json{{"topic", topic},
                   {"event", event},
                   {"payload", payload},
                   {"ref", ref},
                   {"join_ref", join_ref}});
}

BroadcastEnvelope FrameCodec::Broadcast(const std::string& topic, const json& join_ref) const {
  if (layout_ == Layout::kArray) {
    // The payload's text belongs between the two parts, so they can be built once per channel. For
    // join_ref "1" and topic "user:ann" the first part is ["1",null,"user:ann","broadcast", and
    // the second is ].
    return {"[" + Dump(join_ref) + ",null," + Dump(topic) + R"(,"broadcast",)", "]"};
  }
  return {R"({"topic":)" + Dump(topic) + R"(,"event":"broadcast","payload":)",
          R"(,"ref":null,"join_ref":)" + Dump(join_ref) + "}"};
}

}  // namespace korvalen::server
