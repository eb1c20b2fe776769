/*
 * Delivers notices to this process's own hub, from the queue's worker thread instead of the
 * publisher's; those published before Start wait in the queue. The hub must outlive the relay.
 */
#include "notice_queue.h"
#include "relay.h"

namespace korvalen::server {
namespace {

class LocalRelay final : public Relay {
 public:
  explicit LocalRelay(Hub& hub)
      : queue_([&hub](Notice notice) { hub.Deliver(std::move(notice)); }) {}

  void Publish(Notice notice) override { queue_.Push(std::move(notice)); }
  void Start() override { queue_.Start(); }
  void Stop() override { queue_.Stop(); }

 private:
  NoticeQueue queue_;
};

}  // namespace

std::unique_ptr<Relay> MakeLocalRelay(Hub& hub) {
  return std::make_unique<LocalRelay>(hub);
}

}  // namespace korvalen::server
