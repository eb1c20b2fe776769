/*
 * Builds the server's services, starts and stops them in a fixed order, and routes each HTTP
 * request. Create opens the store and wires the parts together without listening; Start then
 * brings up realtime, the HTTP front, the feed scheduler and the hourly thread. Requests enter
 * through Handle, which answers a few paths itself and passes the rest to the auth or RPC part.
 * The parts refer to one another through Parts, so its member order and the order in Stop both
 * matter.
 */
#include "korvalen/server/app/app.h"

#include <malloc.h>
#include <sys/stat.h>

#include <condition_variable>
#include <filesystem>
#include <map>
#include <thread>

#include "korvalen/server/auth/auth_api.h"
#include "korvalen/server/auth/captcha.h"
#include "korvalen/server/auth/services.h"
#include "korvalen/server/base/log.h"
#include "korvalen/server/mail/mailer.h"
#include "korvalen/server/realtime/realtime.h"
#include "korvalen/server/rpc/feed_preview.h"
#include "korvalen/server/rpc/feed_scheduler.h"
#include "korvalen/server/rpc/rpc_api.h"
#include "korvalen/server/rpc/server_procedures.h"
#include "korvalen/server/rpc/trash_purge.h"

namespace korvalen::server {
namespace {

// Counted from the end of one pass, so the start times drift by the length of each pass.
constexpr auto kPeriodicJobInterval = std::chrono::hours(1);

// Large reads (listings, the bundle) allocate and free tens of megabytes per call. By default the
// allocator hands freed memory back to the kernel at once, and the next call takes a page fault
// for every page again, which cost a listing of 10 000 items about a third of its time. Freed
// memory up to 32 MiB per arena stays in the process, and blocks below that size come from it
// rather than from fresh mappings.
// Fast bins are off: a listing frees tens of thousands of small blocks between large requests,
// and every large request first merged the whole fast-bin backlog, a sixth of a listing's time.
// Small blocks still come from the per-thread caches.
void KeepFreedMemoryForReuse() {
  constexpr int kKeptBytes = 32 << 20;
  // These settings apply to the whole process. Setting either threshold also turns off glibc's own
  // adjustment of the mmap threshold.
  mallopt(M_TRIM_THRESHOLD, kKeptBytes);
  mallopt(M_MMAP_THRESHOLD, kKeptBytes);
  mallopt(M_MXFAST, 0);
}

// A browser refuses a cross-origin request that carries a custom header missing from this list, so
// a new client header has to be added here.
constexpr const char* kAllowedHeaders =
    "authorization, apikey, content-type, accept, accept-profile, content-profile, prefer, range, "
    "x-client-info, x-korvalen-window, x-acted-at";

// Origins are compared as whole strings, scheme and port included. An empty list allows none.
bool OriginAllowed(const ServerSettings& s, const std::string& origin) {
  for (const std::string& o : s.allowed_origins) {
    if (o == "*" || o == origin) return true;
  }
  return false;
}

}  // namespace

// Members are destroyed in reverse order, so the periodic thread goes first and the store outlives
// the services that use it. Create fills the first five by position, so their order must match its
// initialiser.
struct App::Parts {
  ServerSettings settings;
  Clock& clock;
  Random& random;
  ServerKeys keys;
  std::unique_ptr<Database> db;
  std::unique_ptr<Mailer> mailer = {};
  std::unique_ptr<CaptchaVerifier> captcha = {};
  std::unique_ptr<Realtime> realtime = {};
  Publisher* publisher = nullptr;  // the realtime delivery unless the caller gave another
  std::unique_ptr<RateLimiter> limiter = {};
  std::unique_ptr<Services> services = {};
  ProcedureRegistry procedures = {};
  TableRegistry tables = {};
  std::unique_ptr<AuthApi> auth = {};
  std::unique_ptr<RpcApi> rpc = {};
  std::unique_ptr<HttpServer> http = {};
  feeds::FetchLimits fetch_limits = {};
  std::unique_ptr<FeedScheduler> feeds = {};
  std::jthread periodic = {};
};

Result<std::unique_ptr<App>> App::Create(ServerSettings settings, Clock& clock, Random& random,
                                         Publisher* publisher) {
  namespace fs = std::filesystem;
  std::error_code ec;
  // Copied here because settings is moved into Parts below, while dir is still needed for the mail
  // spool.
  const fs::path dir = settings.data_dir;
  fs::create_directories(dir, ec);
  if (ec) return Status("BAD_CONFIG", "cannot create the data folder " + dir.string());
  // Runs before the keys are loaded or created, and also for a folder that already existed.
  chmod(dir.c_str(), 0700);
  auto keys = LoadOrCreateServerKeys(dir, random);
  if (!keys.ok()) return keys.status();
  // At least two connections: one thread still gives a pool of 2, and eight threads give 8.
  auto db = OpenDatabase(settings.database_url, {.pool_size = std::max(2, settings.threads)});
  if (!db.ok()) return db.status();
  if (Status s = (*db)->Migrate(); !s.ok()) return s;

  auto p = std::make_unique<Parts>(
      Parts{std::move(settings), clock, random, std::move(*keys), std::move(*db)});
  // Bound to the copy inside Parts, as the parameter has been moved from.
  const ServerSettings& s = p->settings;
  p->mailer = s.smtp_url.empty() ? MakeSpoolMailer(dir / "mail-spool", clock, random)
                                 : MakeSmtpMailer(s, clock, random);
  p->captcha = MakeCaptchaVerifier(s);
  p->realtime = std::make_unique<Realtime>(p->settings, *p->db, clock);
  // Realtime must exist by now, since its publisher is the default. It is built even when the
  // caller supplies another publisher.
  p->publisher = publisher ? publisher : &p->realtime->publisher();
  p->limiter = std::make_unique<RateLimiter>(clock);
  p->services.reset(new Services{p->settings, *p->db, clock, random, *p->mailer, *p->captcha,
                                 *p->publisher, *p->limiter, p->keys});
  // Must come before Start, which reads the registered procedures' body limits.
  RegisterServerProcedures(p->procedures, p->tables);
  p->auth = std::make_unique<AuthApi>(*p->services);
  p->rpc = std::make_unique<RpcApi>(*p->services, p->procedures, p->tables);
  p->fetch_limits.test_allow = p->settings.feed_test_allow;
  p->feeds = std::make_unique<FeedScheduler>(
      *p->services,
      FeedSchedulerOptions{.workers = p->settings.feed_workers, .limits = p->fetch_limits});
  LogInfo("store_ready", {{"store", std::string(p->db->Dialect())}});
  // The constructor is private, so make_unique cannot call it.
  return std::unique_ptr<App>(new App(std::move(p)));
}

App::App(std::unique_ptr<Parts> parts) : parts_(std::move(parts)) {}

App::~App() {
  Stop();
}

Status App::Start() {
  KeepFreedMemoryForReuse();
  Parts& p = *parts_;
  p.realtime->Start();
  // Holds only procedures that need more than the general limit. With a general limit of 1 MB, a
  // procedure asking for 5 MB gets an entry, while one asking for less keeps the 1 MB.
  std::map<std::string, size_t> body_limits;
  for (const auto& [name, procedure] : p.procedures.all()) {
    if (procedure.body_limit > p.settings.body_limit) {
      body_limits["/rest/v1/rpc/" + name] = procedure.body_limit;
    }
  }
  p.http = std::make_unique<HttpServer>(
      HttpServerOptions{.address = p.settings.address,
                        .port = p.settings.port,
                        .threads = p.settings.threads,
                        .body_limit = p.settings.body_limit,
                        .body_limits = std::move(body_limits),
                        .websockets = {p.realtime->Route(*p.services)}},
      [this](const HttpRequest& r) { return Handle(r); });
  if (Status s = p.http->Start(); !s.ok()) return s;
  if (p.settings.public_url.ends_with(":0")) {
    // The default link base follows the port the system picked.
    p.settings.public_url = "http://" + p.settings.address + ":" + std::to_string(p.http->port());
  }
  LogInfo("listening", {{"address", p.settings.address}, {"port", p.http->port()}});
  p.feeds->Start();
  p.periodic = std::jthread([this](std::stop_token stop) {
    std::mutex mu;
    std::condition_variable_any wake;
    while (!stop.stop_requested()) {
      RunPeriodicJobs();
      std::unique_lock lock(mu);
      // Nothing notifies this condition and its predicate stays false, so the wait ends only when
      // the hour is over or a stop is requested. Stop therefore need not wait out the hour.
      wake.wait_for(lock, stop, kPeriodicJobInterval, [] { return false; });
    }
  });
  return Status::Ok();
}

void App::RunPeriodicJobs() {
  // The two purges are independent: a failure is logged, the other still runs, and the next pass
  // tries again.
  if (auto purged = PurgeExpiredTrash(*parts_->services); !purged.ok()) {
    LogError("trash_purge_failed", {{"error", purged.status().message()}});
  }
  if (auto purged = PurgeFeedLeftovers(*parts_->services); !purged.ok()) {
    LogError("feed_purge_failed", {{"error", purged.status().message()}});
  }
}

uint16_t App::port() const {
  return parts_->http->port();
}

void App::Stop() {
  if (!parts_) return;
  // The periodic thread is joined first, so no pass is running while the other parts stop.
  // Realtime stops after the HTTP front, because requests in progress may still publish to it. The
  // null check on http covers an App that was never started.
  if (parts_->periodic.joinable()) {
    parts_->periodic.request_stop();
    parts_->periodic.join();
  }
  if (parts_->feeds) parts_->feeds->Stop();
  if (parts_->http) parts_->http->Stop();
  if (parts_->realtime) parts_->realtime->Stop();
}

Publisher& App::publisher() {
  return *parts_->publisher;
}

Realtime& App::realtime() {
  return *parts_->realtime;
}

FeedScheduler& App::feed_scheduler() {
  return *parts_->feeds;
}

Database& App::database() {
  return *parts_->db;
}

const ServerSettings& App::settings() const {
  return parts_->settings;
}

HttpResponse App::Handle(const HttpRequest& r) {
  Parts& p = *parts_;
  const std::string& origin = r.Header("origin");
  const bool cors = !origin.empty() && OriginAllowed(p.settings, origin);
  // Wraps every answer, errors included, so that a page on an allowed origin can read them. The
  // header repeats the caller's origin, and Vary keeps caches from reusing the answer for another
  // one.
  const auto with_cors = [&](HttpResponse res) {
    if (cors) {
      res.headers.emplace_back("Access-Control-Allow-Origin", origin);
      res.headers.emplace_back("Vary", "Origin");
      res.headers.emplace_back("Access-Control-Expose-Headers", "content-range, x-total-count");
    }
    return res;
  };
  // Handled before the key check, because a browser's preflight does not carry the apikey value.
  // The assignment replaces all headers, so it has to come before with_cors adds its own.
  if (r.method == "OPTIONS") {
    HttpResponse res = HttpResponse::NoContent();
    if (cors) {
      res.headers = {{"Access-Control-Allow-Methods", "GET, POST, PUT, PATCH, DELETE, OPTIONS"},
                     {"Access-Control-Allow-Headers", kAllowedHeaders},
                     {"Access-Control-Max-Age", "86400"}};
    }
    return with_cors(std::move(res));
  }
  const std::string& path = r.path;
  // This path and the next two are matched before the key check, so they need no apikey. Another
  // method on /health or /login-place ends in the 404 below.
  if (path == "/health" && r.method == "GET")
    return with_cors(HttpResponse::Json(200, {{"status", "ok"}}));
  if (path == "/login-place" && r.method == "POST")
    return with_cors(RedeemLoginTicket(*p.services, r));
  // The preview is called with the bearer token alone, like an outside service.
  if (path == "/feeds/v1/preview") {
    if (r.method != "POST")
      return with_cors(HttpResponse::Error(405, "METHOD_NOT_ALLOWED", "METHOD_NOT_ALLOWED:use POST"));
    return with_cors(PreviewFeed(*p.services, p.fetch_limits, r));
  }

  const bool auth = path == "/auth/v1" || path.starts_with("/auth/v1/");
  const bool rest = path.starts_with("/rest/v1/");
  if (!auth && !rest) return with_cors(HttpResponse::Error(404, "NOT_FOUND", "NOT_FOUND:" + path));
  // Mail links are opened without headers; the health path is pinged with the key but needs none.
  const bool keyless =
      auth && (path == "/auth/v1/health" || (path == "/auth/v1/verify" && r.method == "GET"));
  // An empty configured key switches this check off.
  if (!p.settings.api_key.empty() && !keyless && r.Header("apikey") != p.settings.api_key) {
    return with_cors(
        HttpResponse::Error(401, "NO_API_KEY", "NO_API_KEY:missing or wrong apikey header"));
  }
  // Cuts the 8 characters of "/auth/v1", so /auth/v1/verify is passed on as /verify and the bare
  // prefix as an empty path.
  if (auth) return with_cors(p.auth->Handle(r, std::string_view(path).substr(8)));
  // Cuts the 9 characters of "/rest/v1/". A call to /rest/v1/rpc/my_status leaves rpc/my_status,
  // and the next cut leaves my_status; without rpc/ the rest is read as a table path.
  const std::string rest_path = path.substr(9);
  if (rest_path.starts_with("rpc/")) {
    if (r.method != "POST")
      return with_cors(
          HttpResponse::Error(405, "METHOD_NOT_ALLOWED", "METHOD_NOT_ALLOWED:use POST"));
    return with_cors(p.rpc->Call(r, rest_path.substr(4)));
  }
  if (r.method != "GET")
    return with_cors(
        HttpResponse::Error(405, "METHOD_NOT_ALLOWED", "METHOD_NOT_ALLOWED:tables are read-only"));
  return with_cors(p.rpc->ReadTable(r, rest_path));
}

}  // namespace korvalen::server
