// The layouts of a Phoenix-channel frame. Each socket speaks the version its client names in the
// "vsn" query parameter of the WebSocket address, as Phoenix servers do: "1.0.0" (also when none
// is named) writes a frame as the object {"topic", "event", "payload", "ref", "join_ref"},
// "2.0.0" as the array [join_ref, ref, topic, event, payload]. Everything above the frame —
// joins, replies, notices — is the same in both.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "korvalen/model/status.h"

namespace korvalen::server {

struct ChannelFrame {
  std::string topic;
  std::string event;
  nlohmann::json payload;
  nlohmann::json ref;       // as the client chose it, echoed in replies
  nlohmann::json join_ref;  // likewise
};

// What surrounds the shared text of a notice in one subscription's broadcast frames: a frame is
// head + {"event", "payload"} + tail, so a notice is serialised once for every socket.
struct BroadcastEnvelope {
  std::string head;
  std::string tail;
};

class FrameCodec {
 public:
  // The codec of the version `vsn` names ("1.0.0" when null); nullopt for any other version.
  static std::optional<FrameCodec> ForVersion(const std::string* vsn);

  // The frame in a client's `text`, read within model::kMessageBounds. Fails with
  // "BAD_JSON:<why>" for text past the bounds or not JSON, and "BAD_FRAME" for JSON that is not
  // a frame of this version: an object (1.0.0) or an array of five (2.0.0) whose topic and
  // event are strings. A missing 1.0.0 payload reads as {}, missing refs as null.
  Result<ChannelFrame> Decode(std::string_view text) const;

  std::string Encode(const std::string& topic, const std::string& event,
                     const nlohmann::json& payload, const nlohmann::json& ref,
                     const nlohmann::json& join_ref) const;

  // The envelope of "broadcast" frames on `topic` to a channel joined with `join_ref`, whose
  // ref is null.
  BroadcastEnvelope Broadcast(const std::string& topic, const nlohmann::json& join_ref) const;

 private:
  enum class Layout { kObject, kArray };
  explicit FrameCodec(Layout layout) : layout_(layout) {}

  Layout layout_;
};

}  // namespace korvalen::server
