/*
 * Ties the realtime service together: a hub of subscriptions, a relay that feeds it notices, and a
 * sweeper thread that closes channels with expired tokens. Route supplies the WebSocket endpoint
 * whose sessions use the hub, and publisher gives the rest of the server the relay. Start may take
 * effect once; Stop ends both the sweeper and the relay, and the destructor calls it.
 */
#include "korvalen/server/realtime/realtime.h"

#include <condition_variable>
#include <mutex>
#include <thread>

#include "channel_socket.h"
#include "relay.h"

namespace korvalen::server {
namespace {

// How often channels are checked for expired tokens.
constexpr std::chrono::milliseconds kExpirySweep{500};

}  // namespace

// `mutex` guards `started` and `stopped`. The relay refers to the hub and is declared after it, so
// it is destroyed first.
struct Realtime::Impl {
  const ServerSettings& settings;
  Database& db;
  Clock& clock;
  Hub hub;
  std::unique_ptr<Relay> relay;
  std::mutex mutex;
  std::condition_variable wake;
  bool started = false;
  bool stopped = false;
  std::thread sweeper;

  // Closes every channel whose token expired, whether or not its client is still talking.
  void Sweep() {
    std::unique_lock lock(mutex);
    // A timeout returns false and runs a sweep; a stop returns true and ends the loop. The
    // interval is real time, while expiry follows `clock`.
    while (!wake.wait_for(lock, kExpirySweep, [&] { return stopped; })) {
      // Channels are closed without the mutex, so Stop can set its flag meanwhile.
      lock.unlock();
      for (const auto& sub : hub.Expired(clock.Now())) {
        // The socket may have gone since Expired listed its subscription; then there is nothing to
        // close.
        if (auto owner = sub->owner.lock()) owner->CloseChannel(sub.get(), "JWT_EXPIRED");
      }
      lock.lock();
    }
  }
};

Realtime::Realtime(const ServerSettings& settings, Database& db, Clock& clock)
    : impl_(new Impl{settings, db, clock, {}, nullptr}) {
  // Set after Impl exists, because the relay keeps a reference to the hub at its final address.
  // Other dialects get the local relay, which reaches this process only.
  impl_->relay = db.Dialect() == "postgres" ? MakePostgresRelay(impl_->hub, settings.database_url)
                                            : MakeLocalRelay(impl_->hub);
}

Realtime::~Realtime() {
  Stop();
}

Publisher& Realtime::publisher() {
  return *impl_->relay;
}

void Realtime::Start() {
  std::lock_guard lock(impl_->mutex);
  if (impl_->started || impl_->stopped) return;
  impl_->started = true;
  impl_->relay->Start();
  impl_->sweeper = std::thread([impl = impl_.get()] { impl->Sweep(); });
}

WebSocketRoute Realtime::Route(const Services& services) {
  WebSocketRoute route;
  route.path = kRealtimePath;
  route.message_limit = services.settings.realtime_message_limit;
  route.send_limit = services.settings.realtime_send_limit;
  route.idle_timeout_seconds = static_cast<int>(services.settings.realtime_idle_timeout.count());
  // The handler keeps a reference to `services` and a pointer to the hub, so both must outlive the
  // route.
  route.open = [&services, hub = &impl_->hub](const HttpRequest& request,
                                              std::shared_ptr<WebSocketPeer> peer) {
    WebSocketOpening opening;
    const std::string& key = services.settings.api_key;
    if (!key.empty()) {
      const std::string* in_query = request.Query("apikey");
      // Browsers cannot set headers on a WebSocket, hence the query parameter. When present it
      // decides alone, and the header is not consulted.
      if ((in_query ? *in_query : request.Header("apikey")) != key) {
        opening.refusal =
            HttpResponse::Error(401, "NO_API_KEY", "NO_API_KEY:missing or wrong apikey");
        return opening;
      }
    }
    // Phoenix servers refuse the upgrade too when they speak no such version.
    const auto codec = FrameCodec::ForVersion(request.Query("vsn"));
    if (!codec) {
      opening.refusal = HttpResponse::Error(400, "BAD_ARG", "BAD_ARG:vsn");
      return opening;
    }
    opening.session = std::make_shared<ChannelSocket>(services, *hub, *codec, std::move(peer));
    return opening;
  };
  return route;
}

void Realtime::Stop() {
  {
    // Set under the mutex so the sweeper cannot miss it between its check and its wait. The lock
    // ends before the join, since the sweeper needs it to leave its loop.
    std::lock_guard lock(impl_->mutex);
    impl_->stopped = true;
  }
  impl_->wake.notify_all();
  if (impl_->sweeper.joinable()) impl_->sweeper.join();
  impl_->relay->Stop();
}

size_t Realtime::subscriptions() const {
  return impl_->hub.size();
}

}  // namespace korvalen::server
