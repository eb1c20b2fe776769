/*
 * Provides a Publisher that delivers nothing: it logs each notice at debug level, with the number
 * of users in place of their ids.
 */
#include "korvalen/server/base/publisher.h"

#include "korvalen/server/base/log.h"

namespace korvalen::server {
namespace {

class LogPublisher final : public Publisher {
 public:
  void Publish(Notice notice) override {
    Log(LogLevel::kDebug, "notice",
        {{"notice_event", notice.event},
         {"users", notice.user_ids.size()},
         {"origin", notice.origin}});
  }
};

}  // namespace

std::unique_ptr<Publisher> MakeLogPublisher() {
  return std::make_unique<LogPublisher>();
}

}  // namespace korvalen::server
