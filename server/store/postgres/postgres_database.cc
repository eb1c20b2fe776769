/*
 * Runs portable SQL on PostgreSQL through libpq. Run borrows one pooled connection, begins a
 * transaction on it, hands the body a Tx and commits or rolls back by the Status the body returns.
 * The body's statements, like BEGIN and COMMIT, go through Send, which passes values apart from
 * the SQL text and throws a StoreError when the server refuses. The kind of that error decides in
 * Run whether a write starts over or the caller gets a failure.
 */
#include "postgres/postgres_database.h"

#include <libpq-fe.h>

#include <algorithm>

#include "connection_pool.h"
#include "korvalen/server/base/log.h"
#include "korvalen/server/store/migrations.h"
#include "store_internal.h"

namespace korvalen::server {
namespace {

using ResultPtr = std::unique_ptr<PGresult, void (*)(PGresult*)>;

// libpq ends its messages with a newline, so "timeout\n" comes back as "timeout" and fits on one
// log line.
std::string ErrorText(PGconn* conn) {
  std::string msg = PQerrorMessage(conn);
  while (!msg.empty() && (msg.back() == '\n' || msg.back() == ' ')) msg.pop_back();
  return msg;
}

class PostgresTx final : public Tx {
 public:
  explicit PostgresTx(PGconn* conn) : conn_(conn) {}

  Rows Query(std::string_view sql, const Params& params) override {
    Rows rows;
    // The push copies the row, which QueryEach overwrites with the next one.
    QueryEach(sql, params, [&](const Row& row) { rows.push_back(row); });
    return rows;
  }

  void QueryEach(std::string_view sql, const Params& params,
                 const std::function<void(const Row&)>& each) override {
    // The whole result is in client memory once Send returns; going row by row saves only the
    // second copy as Rows. res frees it even when `each` throws.
    ResultPtr res = Send(sql, params);
    const int n = PQntuples(res.get()), cols = PQnfields(res.get());
    Row row;
    row.Resize(cols);
    for (int r = 0; r < n; ++r) {
      for (int c = 0; c < cols; ++c) {
        if (PQgetisnull(res.get(), r, c)) {
          row.SetNull(c);
        } else {
          row.Set(c, std::string_view(PQgetvalue(res.get(), r, c), PQgetlength(res.get(), r, c)));
        }
      }
      each(row);
    }
  }

  int64_t Exec(std::string_view sql, const Params& params) override {
    ResultPtr res = Send(sql, params);
    const char* n = PQcmdTuples(res.get());
    // Statements without a row count, such as BEGIN, give an empty string, on which stoll would
    // throw; an UPDATE of three rows gives "3".
    return n && *n ? std::stoll(n) : 0;
  }

  const char* ForUpdate() const override { return " FOR UPDATE"; }
  const char* PlaceColumn() const override { return nullptr; }

 private:
  ResultPtr Send(std::string_view sql, const Params& params) {
    const std::string text = NumberPlaceholders(sql);
    // Sized in full before the loop, because ptrs points into these strings and a reallocation
    // would leave it dangling. A pointer left null is sent as SQL NULL.
    std::vector<std::string> values(params.size());
    std::vector<const char*> ptrs(params.size(), nullptr);
    for (size_t i = 0; i < params.size(); ++i) {
      if (params[i].is_null()) continue;
      values[i] = params[i].text();
      ptrs[i] = values[i].c_str();
    }
    // With no types given, the server infers each parameter's type from the SQL. The final 0 asks
    // for results as text, the form Row holds.
    ResultPtr res(PQexecParams(conn_, text.c_str(), static_cast<int>(params.size()), nullptr,
                               ptrs.data(), nullptr, nullptr, 0),
                  PQclear);
    const ExecStatusType st = PQresultStatus(res.get());
    if (st != PGRES_COMMAND_OK && st != PGRES_TUPLES_OK) {
      // There is no SQLSTATE when libpq itself reports the failure, as on a lost connection; the
      // kind then stays kOther.
      const char* state = PQresultErrorField(res.get(), PG_DIAG_SQLSTATE);
      const std::string_view code = state ? state : "";
      StoreError::Kind kind = StoreError::Kind::kOther;
      if (code == "23505") kind = StoreError::Kind::kUniqueViolation;
      if (code == "40P01" || code == "40001") kind = StoreError::Kind::kRetry;
      throw StoreError(kind, FailureText(res.get()));
    }
    return res;
  }

  // What the log may say of a failed statement. Values travel as parameters, so the SQL text
  // holds none, but the messages of data errors (class 22) and integrity errors (class 23) quote
  // the values at fault: of those only the code and the names involved are kept.
  std::string FailureText(const PGresult* res) {
    const auto field = [res](int code) {
      const char* v = PQresultErrorField(res, code);
      return std::string(v ? v : "");
    };
    const std::string state = field(PG_DIAG_SQLSTATE);
    std::string text = "SQLSTATE " + (state.empty() ? std::string("?") : state);
    if (state.starts_with("22") || state.starts_with("23")) {
      // Fields the server did not fill in are skipped, so a duplicate key may read "SQLSTATE 23505
      // items items_pkey".
      for (const int name : {PG_DIAG_TABLE_NAME, PG_DIAG_COLUMN_NAME, PG_DIAG_CONSTRAINT_NAME}) {
        if (const std::string v = field(name); !v.empty()) text += " " + v;
      }
      return text;
    }
    const std::string primary = field(PG_DIAG_MESSAGE_PRIMARY);
    return primary.empty() ? text + ": " + ErrorText(conn_) : text + ": " + primary;
  }

  // Borrowed from Run, which releases it after this object is gone.
  PGconn* conn_;
};

class PostgresDatabase final : public Database {
 public:
  PostgresDatabase(std::string url, int pool_size)
      : url_(std::move(url)),
        pool_(
            pool_size, [this] { return Connect(); }, PQfinish,
            [](PGconn* conn) { return PQstatus(conn) == CONNECTION_OK; }) {}

  Status Open() { return pool_.Open(); }

  std::string_view Dialect() const override { return "postgres"; }

  Status Migrate() override { return ApplyMigrations(*this, ServerMigrations()); }

  Status Run(TxMode mode, const std::function<Status(Tx&)>& body) override {
    auto acquired = pool_.Acquire();
    if (!acquired.ok()) return acquired.status();
    PGconn* conn = *acquired;
    Status result;
    // With kWriteAttempts at 4, a kRetry error on attempts 1 to 3 starts over and one on attempt 4
    // is reported.
    for (int attempt = 1;; ++attempt) {
      try {
        PostgresTx tx(conn);
        tx.Exec(mode == TxMode::kWrite ? "BEGIN" : "BEGIN READ ONLY", {});
        result = body(tx);
        // Inside the try because COMMIT itself can fail with a serialization conflict, which must
        // be retried like any other.
        tx.Exec(result.ok() ? "COMMIT" : "ROLLBACK", {});
      } catch (const StoreError& e) {
        // After an error PostgreSQL refuses further statements until the transaction is ended, so
        // this must come before the next BEGIN.
        ResultPtr(PQexec(conn, "ROLLBACK"), PQclear);
        if (e.kind() == StoreError::Kind::kRetry && mode == TxMode::kWrite &&
            attempt < kWriteAttempts) {
          LogInfo("write_retried", {{"store", "postgres"}, {"attempt", attempt}});
          continue;
        }
        result = TransactionFailure(e, "postgres");
      } catch (const std::exception& e) {
        // The connection goes back to the pool either way, never with its transaction open.
        ResultPtr(PQexec(conn, "ROLLBACK"), PQclear);
        result = BodyFailure(e, "postgres");
      }
      break;
    }
    pool_.Release(conn);
    return result;
  }

 private:
  Result<PGconn*> Connect() {
    PGconn* conn = PQconnectdb(url_.c_str());
    if (PQstatus(conn) != CONNECTION_OK) {
      // The message may name the host but never the password.
      const std::string msg = ErrorText(conn);
      // A failed connect still returns an object to free, and its message is copied first because
      // it lives in there.
      PQfinish(conn);
      return Status("STORE_UNAVAILABLE", msg);
    }
    // Keeps out notices, such as those from CREATE TABLE IF NOT EXISTS on a table that exists.
    ResultPtr(PQexec(conn, "SET client_min_messages TO warning"), PQclear);
    return conn;
  }

  // Declared before pool_, whose connect callback reads it, so it is built first and destroyed
  // last.
  const std::string url_;
  ConnectionPool<PGconn*> pool_;
};

}  // namespace

Result<std::unique_ptr<Database>> OpenPostgresDatabase(const std::string& url,
                                                       DatabaseOptions options) {
  // A pool size of 0 or less becomes 1, since Run needs a connection to work on.
  auto db = std::make_unique<PostgresDatabase>(url, std::max(1, options.pool_size));
  if (Status s = db->Open(); !s.ok()) return s;
  return std::unique_ptr<Database>(std::move(db));
}

}  // namespace korvalen::server
