// The store layer: one interface over SQLite and PostgreSQL. Callers write portable SQL with "?"
// placeholders and pass every outside value as a parameter; nothing is ever spliced into SQL text.
// Work runs inside Run(), one transaction per call, on a pooled connection.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "korvalen/model/status.h"

namespace korvalen::server {

// One statement parameter: NULL, an integer, or text. Booleans are stored as 0/1 integers so
// the same SQL runs on both stores.
class Param {
 public:
  Param(std::nullptr_t) {}
  Param(int v) : value_(int64_t{v}) {}
  Param(int64_t v) : value_(v) {}
  Param(bool v) : value_(int64_t{v ? 1 : 0}) {}
  Param(std::string v) : value_(std::move(v)) {}
  Param(std::string_view v) : value_(std::string(v)) {}
  Param(const char* v) : value_(std::string(v)) {}
  Param(std::optional<std::string> v) {
    if (v) value_ = std::move(*v);
  }

  bool is_null() const { return std::holds_alternative<std::monostate>(value_); }
  // The value as text (integers in decimal). REQUIRES: !is_null().
  std::string text() const;
  const std::variant<std::monostate, int64_t, std::string>& value() const { return value_; }

 private:
  std::variant<std::monostate, int64_t, std::string> value_;
};

using Params = std::vector<Param>;

// One result row; every cell is NULL or text (integers come back in decimal).
class Row {
 public:
  Row() = default;
  explicit Row(std::vector<std::optional<std::string>> cells) : cells_(std::move(cells)) {}

  size_t size() const { return cells_.size(); }
  bool IsNull(size_t i) const { return !cells_.at(i).has_value(); }
  // REQUIRES for Text/Int/Bool: the cell is not NULL.
  const std::string& Text(size_t i) const { return *cells_.at(i); }
  int64_t Int(size_t i) const;
  bool Bool(size_t i) const { return Int(i) != 0; }
  const std::optional<std::string>& Opt(size_t i) const { return cells_.at(i); }
  std::optional<int64_t> OptInt(size_t i) const;

  // For the stores, which refill one row for every result row of Tx::QueryEach: a cell keeps its
  // buffer from row to row, so reading many rows allocates only for texts longer than before.
  void Resize(size_t n) { cells_.resize(n); }
  void Set(size_t i, std::string_view text) {
    if (cells_[i]) {
      cells_[i]->assign(text);
    } else {
      cells_[i].emplace(text);
    }
  }
  void SetNull(size_t i) { cells_[i].reset(); }

 private:
  std::vector<std::optional<std::string>> cells_;
};

using Rows = std::vector<Row>;

// A failed statement. Thrown by Tx and caught by Database::Run, which turns it into a Status;
// it never leaves the store layer's Run().
class StoreError : public std::runtime_error {
 public:
  // kRetry: PostgreSQL chose this transaction to end a deadlock or a serialization conflict;
  // run again, it may well succeed.
  enum class Kind { kUniqueViolation, kBusy, kRetry, kOther };
  StoreError(Kind kind, const std::string& what) : std::runtime_error(what), kind_(kind) {}
  Kind kind() const { return kind_; }

 private:
  Kind kind_;
};

// An open transaction. Only valid inside the Run() callback that received it; not thread-safe.
class Tx {
 public:
  virtual ~Tx() = default;
  // Runs a statement and returns its rows. Throws StoreError on failure.
  virtual Rows Query(std::string_view sql, const Params& params = {}) = 0;
  // Runs a statement and calls `each` with its rows in turn, for results too large to hold as
  // Rows. The row passed is valid only during the call (the next row reuses it); copy what must
  // outlive it. Throws StoreError on failure; what `each` throws ends the statement and passes.
  virtual void QueryEach(std::string_view sql, const Params& params,
                         const std::function<void(const Row&)>& each) = 0;
  // Runs a statement and returns the number of rows it changed. Throws StoreError on failure.
  virtual int64_t Exec(std::string_view sql, const Params& params = {}) = 0;

  // The first row, or nullopt when there is none.
  std::optional<Row> QueryOne(std::string_view sql, const Params& params = {});

  // The clause that locks rows read for a later update in this transaction: " FOR UPDATE" on
  // PostgreSQL, "" on SQLite (whose write transactions are serialised already).
  virtual const char* ForUpdate() const = 0;

  // The column that tells where a table's row is stored ("rowid" on SQLite), for reading many
  // rows front to back instead of in key order; nullptr where the store has none worth using.
  virtual const char* PlaceColumn() const = 0;
};

enum class TxMode { kRead, kWrite };

// How often a write is tried in all when the store ends it to break a deadlock.
inline constexpr int kWriteAttempts = 4;

class Database {
 public:
  virtual ~Database() = default;

  // Runs body in one transaction. Commits when body returns OK, rolls back otherwise and
  // returns body's failure. A StoreError inside body rolls back and becomes "CONFLICT" (a unique
  // key was taken) or "INTERNAL" (logged without parameters). Thread-safe.
  // A write that PostgreSQL ends to break a deadlock or a serialization conflict is rolled back
  // and run again, up to kWriteAttempts times in all. REQUIRES: a write body acts on nothing but
  // the store and variables it sets afresh on each run (no mail, no counters it only adds to), so
  // running it again is as running it once; a log line it writes may appear once per run.
  virtual Status Run(TxMode mode, const std::function<Status(Tx&)>& body) = 0;

  // "sqlite" or "postgres".
  virtual std::string_view Dialect() const = 0;

  // Applies the pending schema migrations in order; each runs in its own transaction and is
  // recorded in schema_migrations. Safe when several servers start at once on PostgreSQL.
  virtual Status Migrate() = 0;
};

struct DatabaseOptions {
  // Connections kept open; SQLite serialises writers on top of this.
  int pool_size = 8;
};

// Opens the store named by url: "postgresql://..." or "postgres://..." for PostgreSQL,
// "sqlite:<path>" or a plain file path for SQLite (created when missing, with WAL and foreign
// keys on). Does not migrate.
Result<std::unique_ptr<Database>> OpenDatabase(const std::string& url,
                                               DatabaseOptions options = {});

}  // namespace korvalen::server
