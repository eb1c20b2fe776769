// A thin RAII layer over SQLite for the vault: a connection, prepared statements, and failures
// as "VAULT_IO:<detail>".
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "korvalen/model/status.h"

namespace korvalen::vault::sql {

class Statement;

class Db {
 public:
  static Result<Db> Open(const std::string& path);
  Db(Db&& other) noexcept : db_(std::exchange(other.db_, nullptr)) {}
  Db& operator=(Db&&) = delete;
  ~Db();

  Status Exec(const char* sql);
  Result<Statement> Prepare(const char* sql);
  Status Error(std::string_view what) const;
  sqlite3* get() const { return db_; }

 private:
  explicit Db(sqlite3* db) : db_(db) {}
  sqlite3* db_;
};

class Statement {
 public:
  Statement(Statement&& other) noexcept
      : db_(other.db_), stmt_(std::exchange(other.stmt_, nullptr)) {}
  ~Statement();

  Statement& Bind(int index, std::string_view text);
  Statement& Bind(int index, int64_t value);
  Statement& Bind(int index, std::span<const uint8_t> blob);
  Statement& BindNull(int index);
  // Steps once: true with a row, false when done; failures as VAULT_IO.
  Result<bool> Step();
  // Steps to completion and resets for reuse.
  Status Run();
  void Reset();

  std::string Text(int column) const;
  std::optional<std::string> OptionalText(int column) const;
  int64_t Int(int column) const;
  bool IsNull(int column) const;
  std::span<const uint8_t> Blob(int column) const;

 private:
  friend class Db;
  Statement(sqlite3* db, sqlite3_stmt* stmt) : db_(db), stmt_(stmt) {}
  sqlite3* db_;
  sqlite3_stmt* stmt_;
};

// BEGIN IMMEDIATE on construction; rolls back unless committed.
class Transaction {
 public:
  explicit Transaction(Db& db) : db_(db) {}
  Status Begin() {
    Status s = db_.Exec("BEGIN IMMEDIATE");
    open_ = s.ok();
    return s;
  }
  Status Commit() {
    Status s = db_.Exec("COMMIT");
    if (s.ok()) open_ = false;
    return s;
  }
  ~Transaction() {
    if (open_) (void)db_.Exec("ROLLBACK");
  }

 private:
  Db& db_;
  bool open_ = false;
};

}  // namespace korvalen::vault::sql
