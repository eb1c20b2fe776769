// How a published notice reaches the hub of every server instance: straight to this process's
// hub (one process is the whole server), or through PostgreSQL NOTIFY to every instance that
// LISTENs on the same database, this one included.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "hub.h"
#include "korvalen/server/base/publisher.h"

namespace korvalen::server {

class Relay : public Publisher {
 public:
  // Starts the relay's threads (see Realtime::Start).
  virtual void Start() = 0;
  // Stops them; notices still queued are dropped. Idempotent.
  virtual void Stop() = 0;
};

// Delivers to `hub` on a thread of its own, so publishing costs the caller a queue push.
std::unique_ptr<Relay> MakeLocalRelay(Hub& hub);

// NOTIFYs each notice on channel "korvalen_realtime" over a connection of its own and LISTENs
// on another, delivering what arrives to `hub`. A notice that cannot be sent is still
// delivered to this instance's own sockets.
std::unique_ptr<Relay> MakePostgresRelay(Hub& hub, std::string database_url);

// The wire form of a notice in NOTIFY payloads, which PostgreSQL caps near 8 000 bytes: the
// notice as ASCII-only JSON cut into parts "<id>:<index>:<count>:<text>". Exposed for tests.
std::vector<std::string> EncodeNoticeParts(const Notice& notice, const std::string& id,
                                           size_t part_size);

// Reassembles notices from their parts, in any order and interleaved with other notices.
class NoticeAssembler {
 public:
  // The notice once `part` completes it; nullopt while parts are missing or for a malformed
  // part (which is dropped).
  std::optional<Notice> Add(std::string_view part, TimePoint now);

 private:
  struct Pending {
    std::vector<std::optional<std::string>> parts;
    size_t have = 0;
    TimePoint first_seen;
  };
  std::map<std::string, Pending> pending_;
};

}  // namespace korvalen::server
