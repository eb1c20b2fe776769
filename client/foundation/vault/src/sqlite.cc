/*
 * Wraps SQLite's C calls so that destructors release connections and statements, and failures come
 * back as VAULT_IO with SQLite's message. A Db opens the file and prepares Statements; a Statement
 * is bound, then stepped or run, and its columns are read while it stands on a row. Parameters
 * count from 1 and columns from 0, as in SQLite.
 */
#include "sqlite.h"

namespace korvalen::vault::sql {

Result<Db> Db::Open(const std::string& path) {
  sqlite3* raw = nullptr;
  const int rc =
      sqlite3_open_v2(path.c_str(), &raw,
                      SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX, nullptr);
  // Wrapped before the check because SQLite can hand out a handle even on failure: Error reads the
  // message from it and the destructor closes it.
  Db db(raw);
  if (rc != SQLITE_OK) return db.Error("open");
  return db;
}

Db::~Db() {
  // sqlite3_close_v2 puts off the real close until the last statement is finalized, so a Statement
  // may be destroyed after its Db.
  if (db_ != nullptr) sqlite3_close_v2(db_);
}

Status Db::Error(std::string_view what) const {
  return Status("VAULT_IO", std::string(what) + ": " +
                                (db_ != nullptr ? sqlite3_errmsg(db_) : "out of memory"));
}

Status Db::Exec(const char* sql) {
  if (sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) != SQLITE_OK) return Error(sql);
  return Status::Ok();
}

Result<Statement> Db::Prepare(const char* sql) {
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(db_, sql, -1, &stmt, nullptr) != SQLITE_OK) return Error(sql);
  return Statement(db_, stmt);
}

Statement::~Statement() {
  if (stmt_ != nullptr) sqlite3_finalize(stmt_);
}

// Binding failures surface at Step(), where SQLite reports them.
Statement& Statement::Bind(int index, std::string_view text) {
  sqlite3_bind_text(stmt_, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
  return *this;
}
Statement& Statement::Bind(int index, int64_t value) {
  sqlite3_bind_int64(stmt_, index, value);
  return *this;
}
Statement& Statement::Bind(int index, std::span<const uint8_t> blob) {
  // Zero-length blobs must still be blobs, not NULL.
  static const uint8_t kEmpty = 0;
  // The bytes are not copied and must stay in place until Run or Reset drops the binding. Text is
  // copied, so temporaries are fine there.
  sqlite3_bind_blob64(stmt_, index, blob.empty() ? &kEmpty : blob.data(), blob.size(),
                      SQLITE_STATIC);
  return *this;
}
Statement& Statement::BindNull(int index) {
  sqlite3_bind_null(stmt_, index);
  return *this;
}

Result<bool> Statement::Step() {
  const int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  return Status("VAULT_IO", sqlite3_errmsg(db_));
}

Status Statement::Run() {
  Result<bool> step = Step();
  while (step.ok() && *step) step = Step();
  Reset();
  return step.status();
}

void Statement::Reset() {
  sqlite3_reset(stmt_);
  // sqlite3_reset keeps the bindings; without this call a pointer to the caller's blob would stay
  // behind.
  sqlite3_clear_bindings(stmt_);
}

std::string Statement::Text(int column) const {
  // The text is fetched before its length, because the fetch may convert the value and change the
  // byte count.
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
  return text == nullptr
             ? std::string()
             : std::string(text, static_cast<size_t>(sqlite3_column_bytes(stmt_, column)));
}
std::optional<std::string> Statement::OptionalText(int column) const {
  if (IsNull(column)) return std::nullopt;
  return Text(column);
}
int64_t Statement::Int(int column) const {
  return sqlite3_column_int64(stmt_, column);
}
bool Statement::IsNull(int column) const {
  return sqlite3_column_type(stmt_, column) == SQLITE_NULL;
}
// The view points into SQLite's memory and ends with the next Step, Reset or the statement's
// destruction.
std::span<const uint8_t> Statement::Blob(int column) const {
  const auto* data = static_cast<const uint8_t*>(sqlite3_column_blob(stmt_, column));
  return {data, static_cast<size_t>(sqlite3_column_bytes(stmt_, column))};
}

}  // namespace korvalen::vault::sql
