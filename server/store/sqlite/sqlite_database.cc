#include "sqlite/sqlite_database.h"

#include <sqlite3.h>

#include <algorithm>
#include <charconv>
#include <condition_variable>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "connection_pool.h"
#include "korvalen/server/base/log.h"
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

// One open connection and the statements prepared on it. Statements are kept for reuse: the
// same few statements run on every call, and preparing one costs more than running it. Texts
// that vary (IN lists of any length) would fill the cache, so it is emptied when full.
class SqliteConnection {
 public:
  explicit SqliteConnection(sqlite3* db) : db_(db) {}
  SqliteConnection(const SqliteConnection&) = delete;
  SqliteConnection& operator=(const SqliteConnection&) = delete;
  ~SqliteConnection() {
    for (auto& [sql, stmt] : statements_) sqlite3_finalize(stmt);
    sqlite3_close_v2(db_);
  }

  sqlite3* db() const { return db_; }

  // The prepared statement for `sql`, reset and without bindings. Throws StoreError.
  sqlite3_stmt* Prepare(std::string_view sql) {
    if (const auto it = statements_.find(sql); it != statements_.end()) return it->second;
    sqlite3_stmt* stmt = nullptr;
    const int rc = sqlite3_prepare_v3(db_, sql.data(), static_cast<int>(sql.size()),
                                      SQLITE_PREPARE_PERSISTENT, &stmt, nullptr);
    if (rc != SQLITE_OK) throw ErrorOf(db_, rc);
    if (statements_.size() >= kMaxStatements) Clear();
    statements_.emplace(std::string(sql), stmt);
    return stmt;
  }

 private:
  static constexpr size_t kMaxStatements = 200;

  void Clear() {
    for (auto& [sql, stmt] : statements_) sqlite3_finalize(stmt);
    statements_.clear();
  }

  struct Hash : std::hash<std::string_view> {
    using is_transparent = void;
  };
  sqlite3* db_;
  std::unordered_map<std::string, sqlite3_stmt*, Hash, std::equal_to<>> statements_;
};

class SqliteTx final : public Tx {
 public:
  explicit SqliteTx(SqliteConnection& conn) : conn_(conn), db_(conn.db()) {}

  Rows Query(std::string_view sql, const Params& params) override {
    Rows rows;
    QueryEach(sql, params, [&](const Row& row) { rows.push_back(row); });
    return rows;
  }

  void QueryEach(std::string_view sql, const Params& params,
                 const std::function<void(const Row&)>& each) override {
    Row row;
    Step(sql, params, [&](sqlite3_stmt* stmt) {
      const int n = sqlite3_column_count(stmt);
      row.Resize(n);
      for (int c = 0; c < n; ++c) {
        const int type = sqlite3_column_type(stmt, c);
        if (type == SQLITE_NULL) {
          row.SetNull(c);
          continue;
        }
        if (type == SQLITE_INTEGER) {
          // Formatted here: asking SQLite for the text converts the cell in an allocated copy.
          char digits[24];
          const auto end =
              std::to_chars(digits, digits + sizeof digits, sqlite3_column_int64(stmt, c)).ptr;
          row.Set(c, std::string_view(digits, end - digits));
          continue;
        }
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, c));
        row.Set(c, std::string_view(text, sqlite3_column_bytes(stmt, c)));
      }
      each(row);
    });
  }

  int64_t Exec(std::string_view sql, const Params& params) override {
    Step(sql, params, [](sqlite3_stmt*) {});
    return sqlite3_changes64(db_);
  }

  const char* ForUpdate() const override { return ""; }
  const char* PlaceColumn() const override { return "rowid"; }

 private:
  // Runs the statement, calling on_row at every result row.
  template <typename OnRow>
  void Step(std::string_view sql, const Params& params, const OnRow& on_row) {
    sqlite3_stmt* stmt = conn_.Prepare(sql);
    // A kept statement is left reset and unbound, whatever happens below.
    const auto reset = [](sqlite3_stmt* s) {
      sqlite3_reset(s);
      sqlite3_clear_bindings(s);
    };
    std::unique_ptr<sqlite3_stmt, decltype(reset)> guard(stmt, reset);
    int rc;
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
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) on_row(stmt);
    if (rc != SQLITE_DONE) throw ErrorOf(db_, rc);
  }

  SqliteConnection& conn_;
  sqlite3* db_;
};

class SqliteDatabase final : public Database {
 public:
  explicit SqliteDatabase(std::string path, int pool_size)
      : path_(std::move(path)),
        pool_(
            pool_size, [this] { return Connect(); }, [](SqliteConnection* conn) { delete conn; }) {}

  Status Open() { return pool_.Open(); }

  std::string_view Dialect() const override { return "sqlite"; }

  Status Migrate() override { return ApplyMigrations(*this, ServerMigrations()); }

  Status Run(TxMode mode, const std::function<Status(Tx&)>& body) override {
    if (mode == TxMode::kWrite) return RunWrite(body);
    auto conn = pool_.Acquire();
    if (!conn.ok()) return conn.status();
    sqlite3* db = (*conn)->db();
    Status result;
    try {
      Exec(db, "BEGIN");
      SqliteTx tx(**conn);
      result = body(tx);
      Exec(db, result.ok() ? "COMMIT" : "ROLLBACK");
    } catch (const StoreError& e) {
      Rollback(db);
      result = TransactionFailure(e, "sqlite");
    } catch (const std::exception& e) {
      // The connection goes back to the pool either way, never with its transaction open.
      Rollback(db);
      result = BodyFailure(e, "sqlite");
    }
    pool_.Release(*conn);
    return result;
  }

 private:
  // A write waiting for its turn, and its outcome once its group has committed.
  struct PendingWrite {
    const std::function<Status(Tx&)>* body;
    Status result;
    bool done = false;
  };

  // Group commit. SQLite writes one transaction at a time, and every commit waits for the disk
  // (synchronous=FULL). Writes that arrive while one commits queue up; the next of them to run
  // takes the whole queue into one transaction, each body inside its own savepoint, so a body
  // that fails is undone alone. The bodies run in arrival order, as if one after the other, and
  // none is answered before the commit that holds it is on disk; when that commit fails, all of
  // them fail.
  Status RunWrite(const std::function<Status(Tx&)>& body) {
    PendingWrite self{&body};
    std::unique_lock lock(queue_mu_);
    queue_.push_back(&self);
    queue_cv_.wait(lock, [&] { return self.done || !committing_; });
    if (self.done) return self.result;
    committing_ = true;
    std::vector<PendingWrite*> group;
    group.swap(queue_);
    lock.unlock();
    CommitGroup(group);
    lock.lock();
    for (PendingWrite* write : group) write->done = true;
    committing_ = false;
    queue_cv_.notify_all();
    return self.result;
  }

  void CommitGroup(const std::vector<PendingWrite*>& group) {
    const auto fail_all = [&](const Status& failure) {
      for (PendingWrite* write : group) write->result = failure;
    };
    auto conn = pool_.Acquire();
    if (!conn.ok()) return fail_all(conn.status());
    sqlite3* db = (*conn)->db();
    try {
      Exec(db, "BEGIN IMMEDIATE");
      SqliteTx tx(**conn);
      for (PendingWrite* write : group) RunInSavepoint(db, tx, *write);
      Exec(db, "COMMIT");
    } catch (const StoreError& e) {
      Rollback(db);
      const Status failure = TransactionFailure(e, "sqlite");
      for (PendingWrite* write : group) {
        if (write->result.ok()) write->result = failure;
      }
    }
    pool_.Release(*conn);
  }

  // Runs one body; its failure undoes its own changes only. Throws StoreError when the
  // transaction as a whole cannot go on.
  static void RunInSavepoint(sqlite3* db, SqliteTx& tx, PendingWrite& write) {
    Exec(db, "SAVEPOINT write_call");
    try {
      write.result = (*write.body)(tx);
    } catch (const StoreError& e) {
      write.result = TransactionFailure(e, "sqlite");
    } catch (const std::exception& e) {
      // Thrown on this thread for another caller's body: it must not leave the group unfinished.
      write.result = BodyFailure(e, "sqlite");
    }
    // Some failures (a full disk, an I/O error) end the whole transaction; then nothing of the
    // group can commit, and the throw below fails every write in it.
    if (sqlite3_get_autocommit(db) != 0) throw StoreError(StoreError::Kind::kOther, "aborted");
    Exec(db,
         write.result.ok() ? "RELEASE write_call" : "ROLLBACK TO write_call; RELEASE write_call");
  }

  static void Rollback(sqlite3* db) {
    if (sqlite3_get_autocommit(db) == 0) sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
  }

  static void Exec(sqlite3* db, const char* sql) {
    const int rc = sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) throw ErrorOf(db, rc);
  }

  Result<SqliteConnection*> Connect() {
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
    // FULL keeps every reported commit through a power loss, not only a process crash. Each
    // connection keeps up to 64 MiB of pages: a listing reads every page of the user's items, and
    // with the default 2 MiB most of them came from the kernel again at every call.
    const char* kSetup =
        "PRAGMA journal_mode=WAL; PRAGMA foreign_keys=ON; PRAGMA synchronous=FULL; "
        "PRAGMA cache_size=-65536;";
    if (sqlite3_exec(db, kSetup, nullptr, nullptr, nullptr) != SQLITE_OK) {
      const std::string msg = sqlite3_errmsg(db);
      sqlite3_close_v2(db);
      return Status("STORE_UNAVAILABLE", msg);
    }
    return new SqliteConnection(db);
  }

  const std::string path_;
  ConnectionPool<SqliteConnection*> pool_;
  std::mutex queue_mu_;
  std::condition_variable queue_cv_;
  std::vector<PendingWrite*> queue_;  // writes waiting for the next group, in arrival order
  bool committing_ = false;           // a group is being written
};

}  // namespace

Result<std::unique_ptr<Database>> OpenSqliteDatabase(const std::string& path,
                                                     DatabaseOptions options) {
  auto db = std::make_unique<SqliteDatabase>(path, std::max(1, options.pool_size));
  if (Status s = db->Open(); !s.ok()) return s;
  return std::unique_ptr<Database>(std::move(db));
}

}  // namespace korvalen::server
