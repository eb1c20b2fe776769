#include "sqlite/sqlite_database.h"

#include <sqlite3.h>

#include <algorithm>
#include <mutex>
#include <vector>

#include "connection_pool.h"
#include "korvalen/server/store/migrations.h"
#include "store_internal.h"

namespace korvalen::server {
namespace {

StoreError ErrorOf(sqlite3* db, int rc) {
  const int ext = sqlite3_extended_errcode(db);
  StoreError::Kind kind = StoreError::Kind::kOther;
  if (ext == SQLITE_CONSTRAINT_UNIQUE || ext == SQLITE_CONSTRAINT_PRIMARYKEY) {
    kind = StoreError::Kind::kUniqueViolation;
  } else if (rc == SQLITE_BUSY || rc == SQLITE_LOCKED) {
    kind = StoreError::Kind::kBusy;
  }
  return StoreError(kind, sqlite3_errmsg(db));
}

class SqliteTx final : public Tx {
 public:
  explicit SqliteTx(sqlite3* db) : db_(db) {}

  Rows Query(std::string_view sql, const Params& params) override {
    Rows rows;
    Step(sql, params, &rows);
    return rows;
  }

  int64_t Exec(std::string_view sql, const Params& params) override {
    Step(sql, params, nullptr);
    return sqlite3_changes64(db_);
  }

  const char* ForUpdate() const override { return ""; }

 private:
  void Step(std::string_view sql, const Params& params, Rows* rows) {
    sqlite3_stmt* stmt = nullptr;
    int rc = sqlite3_prepare_v3(db_, sql.data(), static_cast<int>(sql.size()),
                                SQLITE_PREPARE_PERSISTENT, &stmt, nullptr);
    if (rc != SQLITE_OK) throw ErrorOf(db_, rc);
    std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> guard(stmt, sqlite3_finalize);
    for (size_t i = 0; i < params.size(); ++i) {
      const int idx = static_cast<int>(i + 1);
      const auto& v = params[i].value();
      if (std::holds_alternative<std::monostate>(v)) {
        rc = sqlite3_bind_null(stmt, idx);
      } else if (const auto* n = std::get_if<int64_t>(&v)) {
        rc = sqlite3_bind_int64(stmt, idx, *n);
      } else {
        const auto& s = std::get<std::string>(v);
        rc = sqlite3_bind_text64(stmt, idx, s.data(), s.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
      }
      if (rc != SQLITE_OK) throw ErrorOf(db_, rc);
    }
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
      if (!rows) continue;
      const int n = sqlite3_column_count(stmt);
      std::vector<std::optional<std::string>> cells(n);
      for (int c = 0; c < n; ++c) {
        if (sqlite3_column_type(stmt, c) == SQLITE_NULL) continue;
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, c));
        cells[c] = std::string(text, sqlite3_column_bytes(stmt, c));
      }
      rows->emplace_back(std::move(cells));
    }
    if (rc != SQLITE_DONE) throw ErrorOf(db_, rc);
  }

  sqlite3* db_;
};

class SqliteDatabase final : public Database {
 public:
  explicit SqliteDatabase(std::string path, int pool_size)
      : path_(std::move(path)),
        pool_(
            pool_size, [this] { return Connect(); }, [](sqlite3* db) { sqlite3_close_v2(db); }) {}

  Status Open() { return pool_.Open(); }

  std::string_view Dialect() const override { return "sqlite"; }

  Status Migrate() override { return ApplyMigrations(*this, ServerMigrations()); }

  Status Run(TxMode mode, const std::function<Status(Tx&)>& body) override {
    std::unique_lock<std::mutex> write_lock;
    if (mode == TxMode::kWrite) write_lock = std::unique_lock(write_mu_);
    auto conn = pool_.Acquire();
    if (!conn.ok()) return conn.status();
    sqlite3* db = *conn;
    Status result;
    try {
      Exec(db, mode == TxMode::kWrite ? "BEGIN IMMEDIATE" : "BEGIN");
      SqliteTx tx(db);
      result = body(tx);
      Exec(db, result.ok() ? "COMMIT" : "ROLLBACK");
    } catch (const StoreError& e) {
      if (sqlite3_get_autocommit(db) == 0) sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
      result = TransactionFailure(e, "sqlite");
    }
    pool_.Release(db);
    return result;
  }

 private:
  static void Exec(sqlite3* db, const char* sql) {
    const int rc = sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) throw ErrorOf(db, rc);
  }

  Result<sqlite3*> Connect() {
    sqlite3* db = nullptr;
    const int rc =
        sqlite3_open_v2(path_.c_str(), &db,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) {
      const std::string msg = db ? sqlite3_errmsg(db) : "out of memory";
      sqlite3_close_v2(db);
      return Status("STORE_UNAVAILABLE", msg);
    }
    sqlite3_busy_timeout(db, 10000);
    // FULL keeps every reported commit through a power loss, not only a process crash.
    const char* kSetup =
        "PRAGMA journal_mode=WAL; PRAGMA foreign_keys=ON; PRAGMA synchronous=FULL;";
    if (sqlite3_exec(db, kSetup, nullptr, nullptr, nullptr) != SQLITE_OK) {
      const std::string msg = sqlite3_errmsg(db);
      sqlite3_close_v2(db);
      return Status("STORE_UNAVAILABLE", msg);
    }
    return db;
  }

  const std::string path_;
  std::mutex write_mu_;
  ConnectionPool<sqlite3*> pool_;
};

}  // namespace

Result<std::unique_ptr<Database>> OpenSqliteDatabase(const std::string& path,
                                                     DatabaseOptions options) {
  auto db = std::make_unique<SqliteDatabase>(path, std::max(1, options.pool_size));
  if (Status s = db->Open(); !s.ok()) return s;
  return std::unique_ptr<Database>(std::move(db));
}

}  // namespace korvalen::server
