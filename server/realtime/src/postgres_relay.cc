/*
 * Relays notices between server instances through PostgreSQL's NOTIFY and LISTEN. Publish queues a
 * notice; the queue's worker encodes it and sends the parts on its own connection. A second thread
 * listens on another connection, reassembles the parts and delivers to the hub. PostgreSQL
 * notifies the sending instance's listener as well, so Send leaves local delivery to that path
 * unless sending fails. Neither connection is shared between threads while they run, as libpq
 * requires.
 */
#include <libpq-fe.h>
#include <poll.h>

#include <cstdio>
#include <random>
#include <thread>

#include "korvalen/server/base/log.h"
#include "notice_queue.h"
#include "relay.h"

namespace korvalen::server {
namespace {

// LISTEN folds an unquoted name to lower case while pg_notify takes it as written, so the name
// must stay a lower-case plain identifier for the two to meet.
constexpr char kChannel[] = "korvalen_realtime";
// NOTIFY payloads must stay under 8 000 bytes; the part header takes a few dozen.
constexpr size_t kPartSize = 7000;
constexpr std::chrono::milliseconds kPollInterval{200};
constexpr std::chrono::seconds kReconnectDelay{1};

struct PgConnDeleter {
  void operator()(PGconn* c) const { PQfinish(c); }
};
using PgConn = std::unique_ptr<PGconn, PgConnDeleter>;

PgConn Connect(const std::string& url) {
  PgConn conn(PQconnectdb(url.c_str()));
  if (PQstatus(conn.get()) != CONNECTION_OK) {
    // The URL may carry a password; libpq's message does not.
    LogWarn("realtime_pg_connect_failed", {{"error", std::string(PQerrorMessage(conn.get()))}});
    return nullptr;
  }
  return conn;
}

// For statements that return no rows; a SELECT reports PGRES_TUPLES_OK and would count as failed
// here.
bool Exec(PGconn* conn, const char* sql) {
  PGresult* res = PQexec(conn, sql);
  const bool ok = PQresultStatus(res) == PGRES_COMMAND_OK;
  PQclear(res);
  return ok;
}

// Sixteen hex digits, zero-padded, plus the terminator fill the 17 bytes: 255 gives
// "00000000000000ff". The id keeps parts of different notices apart in the assembler, also across
// instances.
std::string RandomId() {
  static thread_local std::mt19937_64 gen{std::random_device{}()};
  char buf[17];
  snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(gen()));
  return buf;
}

class PostgresRelay final : public Relay {
 public:
  PostgresRelay(Hub& hub, std::string url)
      : hub_(hub),
        url_(std::move(url)),
        queue_([this](Notice notice) { Send(std::move(notice)); }) {}
  ~PostgresRelay() override { Stop(); }

  void Publish(Notice notice) override { queue_.Push(std::move(notice)); }

  void Start() override {
    // LISTEN before Start returns, so no notice published after it is missed here.
    PgConn listening = Listen();
    // When the queue runs already or has stopped, no second listener starts and the new connection
    // closes on return.
    if (!queue_.Start()) return;
    listener_ =
        std::thread([this, conn = std::move(listening)]() mutable { ListenLoop(std::move(conn)); });
  }

  void Stop() override {
    // The queue goes first: its stopped flag is also what ends ListenLoop, so joining the listener
    // before would wait forever.
    queue_.Stop();
    if (listener_.joinable()) listener_.join();
  }

 private:
  PgConn Listen() {
    PgConn conn = Connect(url_);
    // Dropping the connection when LISTEN fails lets null stand for "not listening", which
    // ListenLoop answers by trying again.
    if (conn && !Exec(conn.get(), (std::string("LISTEN ") + kChannel).c_str())) conn.reset();
    return conn;
  }

  // On the queue's worker thread.
  void Send(Notice notice) {
    const auto parts = EncodeNoticeParts(notice, RandomId(), kPartSize);
    bool sent = false;
    // A kept connection may have died since the last notice, so a failure discards it and the
    // second attempt opens a new one.
    for (int attempt = 0; attempt < 2 && !sent; ++attempt) {
      if (!notify_conn_) notify_conn_ = Connect(url_);
      sent = notify_conn_ && Notify(notify_conn_.get(), parts);
      if (!sent) notify_conn_.reset();
    }
    if (!sent) {
      LogWarn("realtime_notify_failed", {{"notice_event", notice.event}});
      hub_.Deliver(std::move(notice));  // at least this instance's sockets hear of it
    }
  }

  // Sends every part in one transaction, so the parts arrive together and in order.
  static bool Notify(PGconn* conn, const std::vector<std::string>& parts) {
    // One statement is a transaction by itself; only several need BEGIN and COMMIT.
    const bool many = parts.size() > 1;
    if (many && !Exec(conn, "BEGIN")) return false;
    for (const std::string& part : parts) {
      const char* values[2] = {kChannel, part.c_str()};
      PGresult* res =
          PQexecParams(conn, "SELECT pg_notify($1, $2)", 2, nullptr, values, nullptr, nullptr, 0);
      const bool ok = PQresultStatus(res) == PGRES_TUPLES_OK;
      PQclear(res);
      if (!ok) {
        // Notifications leave at commit, so rolling back sends none of the parts.
        if (many) Exec(conn, "ROLLBACK");
        return false;
      }
    }
    return !many || Exec(conn, "COMMIT");
  }

  void ListenLoop(PgConn conn) {
    // Lives outside the loop, so half-collected notices survive a reconnect until they expire.
    NoticeAssembler assembler;
    while (!queue_.WaitStopped(std::chrono::milliseconds(0))) {
      if (!conn) {
        conn = Listen();
        if (!conn) {
          // Pauses between attempts, yet returns at once when the relay stops.
          queue_.WaitStopped(kReconnectDelay);
          continue;
        }
        LogInfo("realtime_listening");
      }
      pollfd fd{PQsocket(conn.get()), POLLIN, 0};
      // The timeout bounds how long a quiet connection delays noticing a stop. An interrupted poll
      // returns below zero and goes round again.
      if (poll(&fd, 1, static_cast<int>(kPollInterval.count())) < 0) continue;
      if (!PQconsumeInput(conn.get())) {
        LogWarn("realtime_listen_lost", {{"error", std::string(PQerrorMessage(conn.get()))}});
        conn.reset();
        continue;
      }
      // One read may bring several notifications, so they are drained until null. Each is freed
      // only after Add has copied its text.
      while (PGnotify* n = PQnotifies(conn.get())) {
        const auto now = std::chrono::time_point_cast<std::chrono::milliseconds>(
            std::chrono::system_clock::now());
        if (auto notice = assembler.Add(n->extra, TimePoint(now.time_since_epoch()))) {
          hub_.Deliver(std::move(*notice));
        }
        PQfreemem(n);
      }
    }
  }

  Hub& hub_;
  const std::string url_;
  PgConn notify_conn_;  // the worker thread's own
  NoticeQueue queue_;
  std::thread listener_;
};

}  // namespace

std::unique_ptr<Relay> MakePostgresRelay(Hub& hub, std::string database_url) {
  return std::make_unique<PostgresRelay>(hub, std::move(database_url));
}

}  // namespace korvalen::server
