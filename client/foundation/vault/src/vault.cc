/*
 * Keeps a user's offline data in one SQLite file, with JSON values and file chunks encrypted and
 * ids, revisions and file metadata in plain columns. JSON values are sealed under a random IV
 * stored beside them, while chunks use a nonce rebuilt from the file record. Batch writes seal
 * their values first, then take the handle's mutex, open a transaction, run one statement per row
 * and commit; an early return rolls back. Reads hold the mutex until the row is decrypted, because
 * the encrypted bytes are used in place. Vault::Open must bring the schema up to date before a
 * handle exists.
 */
#include "korvalen/vault/vault.h"

#include <algorithm>
#include <mutex>

#include "cipher.h"
#include "sqlite.h"

namespace korvalen::vault {
namespace {

// Runs on a new database and on one with an older version number. IF NOT EXISTS leaves a present
// table as it is, so a changed column needs a migration step of its own besides a higher
// kVaultSchemaVersion. fileChunks has no iv column because ChunkNonce rebuilds the nonce.
constexpr const char* kSchema = R"sql(
CREATE TABLE IF NOT EXISTS blobs (key TEXT PRIMARY KEY, iv BLOB NOT NULL, data BLOB NOT NULL);
CREATE TABLE IF NOT EXISTS bodies (id TEXT PRIMARY KEY, rev INTEGER NOT NULL, iv BLOB NOT NULL,
                                   data BLOB NOT NULL);
CREATE TABLE IF NOT EXISTS messages (id TEXT PRIMARY KEY, rev INTEGER NOT NULL, iv BLOB NOT NULL,
                                     data BLOB NOT NULL);
CREATE TABLE IF NOT EXISTS fileIndex (id TEXT PRIMARY KEY, itemId TEXT NOT NULL,
                                      path TEXT NOT NULL, mime TEXT, size INTEGER NOT NULL,
                                      chunk INTEGER NOT NULL, chunks INTEGER NOT NULL,
                                      done INTEGER NOT NULL, salt BLOB NOT NULL, at INTEGER);
CREATE TABLE IF NOT EXISTS fileChunks (key TEXT PRIMARY KEY, data BLOB NOT NULL);
)sql";

// An encrypted value ready to store.
struct Sealed {
  std::array<uint8_t, kIvBytes> iv;
  // Ciphertext followed by the 16-byte tag, as Cipher::Seal returns it.
  std::vector<uint8_t> data;
};

// Only a view: the text must outlive the span.
std::span<const uint8_t> Bytes(std::string_view text) {
  return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

// Record "ab" and index 3 give "ab:3". DropFile relies on the "<id>:" prefix to find a file's
// chunks, so the two must change together.
std::string ChunkKey(std::string_view record_id, uint32_t index) {
  return std::string(record_id) + ":" + std::to_string(index);
}

// The salt fills the front of the nonce and the index, big-endian, its last four bytes: index 258
// ends in 0, 0, 1, 2. Chunks of one file therefore get different nonces. As the nonce depends on
// nothing else, a salt must not serve again for different bytes under the same key, because GCM
// needs a nonce to be used once.
std::array<uint8_t, kIvBytes> ChunkNonce(const LocalFileRecord& record, uint32_t index) {
  std::array<uint8_t, kIvBytes> nonce;
  std::copy(record.salt.begin(), record.salt.end(), nonce.begin());
  nonce[8] = static_cast<uint8_t>(index >> 24);
  nonce[9] = static_cast<uint8_t>(index >> 16);
  nonce[10] = static_cast<uint8_t>(index >> 8);
  nonce[11] = static_cast<uint8_t>(index);
  return nonce;
}

// Chunk 3 of record "ab" gives "ab:3:1" when it is the last one and "ab:3:0" otherwise. The tag
// covers this text, so a chunk moved to another file or position, or a middle chunk presented as
// the end, fails to decrypt.
std::string ChunkAad(const LocalFileRecord& record, uint32_t index, bool last) {
  return ChunkKey(record.id, index) + (last ? ":1" : ":0");
}

}  // namespace

// Reuses the check in VaultKeyName, so an id that cannot name a key cannot name a file either. The
// id "a1-b2" gives "korvalen-offline-a1-b2.db".
Result<std::string> VaultFileName(std::string_view user_id) {
  if (Result<std::string> name = VaultKeyName(user_id); !name.ok()) return name.status();
  return "korvalen-offline-" + std::string(user_id) + ".db";
}

// The connection, the cipher and the table-independent operations behind Vault's methods.
// GetSealed, Revs, PutRevisioned and DropByIds lock `mutex` themselves, and it is not recursive,
// so they must not be called with it held; Seal and Unseal take no lock. Table and column names
// are pasted into the SQL and have to be constants from the code, while values are bound.
struct Vault::Impl {
  Impl(sql::Db db, const VaultKey& key, std::shared_ptr<platform::Random> random)
      : db(std::move(db)), cipher(key), random(std::move(random)) {}

  // Encrypts the JSON text of `value` under a fresh IV.
  Result<Sealed> Seal(const nlohmann::json& value) {
    std::string text;
    try {
      // dump() throws when a string holds invalid UTF-8; the exception is turned into a status
      // here.
      text = value.dump();
    } catch (const nlohmann::json::exception&) {
      return Status("BAD_ARG", "value is not valid UTF-8");
    }
    Sealed sealed;
    // GCM must not see a nonce twice under one key, so even an unchanged value gets 12 new random
    // bytes when it is sealed again.
    random->Fill(sealed.iv);
    sealed.data = cipher.Seal(sealed.iv, Bytes(text));
    return sealed;
  }

  // The tag is checked before the text is parsed. Parsing runs with exceptions off and marks bad
  // text as discarded, so a wrong key and unparsable content both end in DECRYPT_FAILED.
  Result<nlohmann::json> Unseal(std::span<const uint8_t> iv, std::span<const uint8_t> data) {
    Result<std::vector<uint8_t>> plain = cipher.Open(iv, data);
    if (!plain.ok()) return plain.status();
    nlohmann::json value = nlohmann::json::parse(plain->begin(), plain->end(), nullptr, false);
    if (value.is_discarded()) return Status("DECRYPT_FAILED", "not JSON");
    return value;
  }

  // One encrypted value by key from `table` ("blobs", "bodies" or "messages").
  Result<std::optional<nlohmann::json>> GetSealed(const std::string& table, const char* key_column,
                                                  std::string_view key) {
    // Held until after Unseal, since Blob() points into the current row of the statement. The
    // statement is declared later and so is finalized before the mutex is released.
    std::lock_guard lock(mutex);
    const std::string sql = "SELECT iv, data FROM " + table + " WHERE " + key_column + " = ?";
    Result<sql::Statement> stmt = db.Prepare(sql.c_str());
    if (!stmt.ok()) return stmt.status();
    stmt->Bind(1, key);
    Result<bool> row = stmt->Step();
    if (!row.ok()) return row.status();
    // A missing row is a success with an empty optional, which callers must tell apart from a
    // failure.
    if (!*row) return std::optional<nlohmann::json>();
    Result<nlohmann::json> value = Unseal(stmt->Blob(0), stmt->Blob(1));
    if (!value.ok()) return value.status();
    return std::optional<nlohmann::json>(std::move(*value));
  }

  // Reads plain columns only, so comparing revisions costs no decryption.
  Result<std::map<std::string, int64_t>> Revs(const std::string& table) {
    std::lock_guard lock(mutex);
    Result<sql::Statement> stmt = db.Prepare(("SELECT id, rev FROM " + table).c_str());
    if (!stmt.ok()) return stmt.status();
    std::map<std::string, int64_t> revs;
    Result<bool> row = stmt->Step();
    for (; row.ok() && *row; row = stmt->Step()) revs.emplace(stmt->Text(0), stmt->Int(1));
    // The loop ends both on the last row and on an error; an error discards the partial map.
    if (!row.ok()) return row.status();
    return revs;
  }

  // Stores all values or none. A value that cannot be sealed stops the call before the database is
  // touched. An existing row is replaced whatever its revision, and when an id occurs twice in
  // `values` the later entry wins.
  Status PutRevisioned(const std::string& table, const std::vector<RevisionedValue>& values) {
    // Everything is encrypted before the transaction opens.
    std::vector<Sealed> sealed;
    sealed.reserve(values.size());
    for (const RevisionedValue& v : values) {
      Result<Sealed> s = Seal(v.value);
      if (!s.ok()) return s.status();
      sealed.push_back(std::move(*s));
    }
    std::lock_guard lock(mutex);
    // Declared before the statement and after the lock: on an early return the statement is
    // finalized first, then the rollback runs, and the mutex is released last.
    sql::Transaction tx(db);
    if (Status s = tx.Begin(); !s.ok()) return s;
    Result<sql::Statement> stmt = db.Prepare(
        ("INSERT OR REPLACE INTO " + table + " (id, rev, iv, data) VALUES (?, ?, ?, ?)").c_str());
    if (!stmt.ok()) return stmt.status();
    for (size_t i = 0; i < values.size(); ++i) {
      // The IV and the data are bound without a copy; `sealed` keeps them alive until Run has
      // cleared the bindings.
      stmt->Bind(1, values[i].id)
          .Bind(2, values[i].rev)
          .Bind(3, sealed[i].iv)
          .Bind(4, sealed[i].data);
      if (Status s = stmt->Run(); !s.ok()) return s;
    }
    return tx.Commit();
  }

  // Deletes all the ids or, on a failure, none. An id without a row is no error, and an empty list
  // returns before any transaction is opened.
  Status DropByIds(const std::string& table, const std::vector<std::string>& ids) {
    if (ids.empty()) return Status::Ok();
    std::lock_guard lock(mutex);
    sql::Transaction tx(db);
    if (Status s = tx.Begin(); !s.ok()) return s;
    Result<sql::Statement> stmt = db.Prepare(("DELETE FROM " + table + " WHERE id = ?").c_str());
    if (!stmt.ok()) return stmt.status();
    for (const std::string& id : ids) {
      stmt->Bind(1, id);
      if (Status s = stmt->Run(); !s.ok()) return s;
    }
    return tx.Commit();
  }

  std::mutex mutex;  // one transaction at a time per handle
  sql::Db db;
  // Has its own copy of the key, which ~VaultKey wipes when the handle is destroyed.
  Cipher cipher;
  std::shared_ptr<platform::Random> random;
};

Vault::Vault(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
// Defined here because destroying the unique_ptr needs the complete Impl.
Vault::~Vault() = default;

Result<std::unique_ptr<Vault>> Vault::Open(const std::filesystem::path& folder,
                                           std::string_view user_id, const VaultKey& key,
                                           std::shared_ptr<platform::Random> random) {
  Result<std::string> file = VaultFileName(user_id);
  if (!file.ok()) return file.status();
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) return Status("VAULT_IO", "cannot create " + folder.string() + ": " + ec.message());
  Result<sql::Db> db = sql::Db::Open((folder / *file).string());
  if (!db.ok()) return db.status();
  // The mutex orders work within one handle only. Another handle on the same file can hold
  // SQLite's write lock, and this makes a statement wait up to 10 seconds for it before failing.
  sqlite3_busy_timeout(db->get(), 10'000);
  // WAL lets bulk handles read while the shared handle writes; FULL makes a reported commit
  // survive a power cut, not only a crash of the process.
  // Large pages keep a 4 MiB chunk in few overflow pages; page_size only takes effect on a new
  // database, before WAL is switched on. Memory-mapped reads avoid one copy per page.
  if (Status s = db->Exec("PRAGMA page_size=65536; PRAGMA journal_mode=WAL; "
                          "PRAGMA synchronous=FULL; PRAGMA mmap_size=268435456");
      !s.ok()) {
    return s;
  }

  Result<sql::Statement> version = db->Prepare("PRAGMA user_version");
  if (!version.ok()) return version.status();
  Result<bool> row = version->Step();
  if (!row.ok()) return row.status();
  // A new database reports version 0 and so goes through the schema step below.
  const int64_t current = *row ? version->Int(0) : 0;
  // Ends the read that the stepped statement holds open before the write transaction begins.
  version->Reset();
  // A database with a higher version is refused before its tables are touched.
  if (current > kVaultSchemaVersion) return Status("VAULT_VERSION");
  if (current < kVaultSchemaVersion) {
    // Two handles can both read the old version and arrive here. BEGIN IMMEDIATE lets one through
    // at a time, and the second merely repeats CREATE IF NOT EXISTS and sets the same number.
    // Tables and version commit together, so the version never runs ahead of the schema.
    sql::Transaction tx(*db);
    if (Status s = tx.Begin(); !s.ok()) return s;
    if (Status s = db->Exec(kSchema); !s.ok()) return s;
    const std::string set_version = "PRAGMA user_version=" + std::to_string(kVaultSchemaVersion);
    if (Status s = db->Exec(set_version.c_str()); !s.ok()) return s;
    if (Status s = tx.Commit(); !s.ok()) return s;
  }
  return std::unique_ptr<Vault>(
      new Vault(std::make_unique<Impl>(std::move(*db), key, std::move(random))));
}

Result<std::optional<nlohmann::json>> Vault::GetBlob(std::string_view name) {
  return impl_->GetSealed("blobs", "key", name);
}

// Writes one row per member of the object, all or none, with the member name as the plain key.
// Rows not named in `blobs` stay as they are, and a null member is stored as an encrypted JSON
// null instead of deleting its row.
Status Vault::PutBlobs(const nlohmann::json& blobs) {
  if (!blobs.is_object()) return Status("BAD_ARG", "blobs");
  std::vector<std::pair<std::string, Sealed>> sealed;
  for (const auto& [name, value] : blobs.items()) {
    Result<Sealed> s = impl_->Seal(value);
    if (!s.ok()) return s.status();
    sealed.emplace_back(name, std::move(*s));
  }
  std::lock_guard lock(impl_->mutex);
  sql::Transaction tx(impl_->db);
  if (Status s = tx.Begin(); !s.ok()) return s;
  Result<sql::Statement> stmt =
      impl_->db.Prepare("INSERT OR REPLACE INTO blobs (key, iv, data) VALUES (?, ?, ?)");
  if (!stmt.ok()) return stmt.status();
  for (const auto& [name, value] : sealed) {
    stmt->Bind(1, name).Bind(2, value.iv).Bind(3, value.data);
    if (Status s = stmt->Run(); !s.ok()) return s;
  }
  return tx.Commit();
}

// Bodies and messages have the same columns, so both groups of methods below differ only in the
// table name they pass to Impl.
Result<std::map<std::string, int64_t>> Vault::BodyRevs() {
  return impl_->Revs("bodies");
}
Result<std::optional<nlohmann::json>> Vault::GetBody(std::string_view id) {
  return impl_->GetSealed("bodies", "id", id);
}
Status Vault::PutBodies(const std::vector<RevisionedValue>& bodies) {
  return impl_->PutRevisioned("bodies", bodies);
}
Status Vault::DropBodies(const std::vector<std::string>& ids) {
  return impl_->DropByIds("bodies", ids);
}

Result<std::map<std::string, int64_t>> Vault::MessageRevs() {
  return impl_->Revs("messages");
}
Result<std::optional<nlohmann::json>> Vault::GetMessages(std::string_view anchor_id) {
  return impl_->GetSealed("messages", "id", anchor_id);
}
Status Vault::PutMessages(const std::vector<RevisionedValue>& threads) {
  return impl_->PutRevisioned("messages", threads);
}
Status Vault::DropMessages(const std::vector<std::string>& anchor_ids) {
  return impl_->DropByIds("messages", anchor_ids);
}

// Returns the plain metadata without touching the chunks. The column numbers follow the order of
// the SELECT list, so the two must be changed together.
Result<std::vector<LocalFileRecord>> Vault::FileIndex() {
  std::lock_guard lock(impl_->mutex);
  Result<sql::Statement> stmt = impl_->db.Prepare(
      "SELECT id, itemId, path, mime, size, chunk, chunks, done, salt, at FROM fileIndex");
  if (!stmt.ok()) return stmt.status();
  std::vector<LocalFileRecord> records;
  Result<bool> row = stmt->Step();
  for (; row.ok() && *row; row = stmt->Step()) {
    LocalFileRecord r;
    r.id = stmt->Text(0);
    r.itemId = stmt->Text(1);
    r.path = stmt->Text(2);
    // NULL comes back as an unset optional, distinct from an empty string; `at` below is treated
    // likewise.
    r.mime = stmt->OptionalText(3);
    r.size = stmt->Int(4);
    r.chunk = stmt->Int(5);
    r.chunks = stmt->Int(6);
    r.done = stmt->Int(7) != 0;
    const std::span<const uint8_t> salt = stmt->Blob(8);
    // Copies no more than the record's salt can hold, whatever length the stored blob has.
    std::copy_n(salt.begin(), std::min(salt.size(), r.salt.size()), r.salt.begin());
    if (!stmt->IsNull(9)) r.at = stmt->Int(9);
    records.push_back(std::move(r));
  }
  if (!row.ok()) return row.status();
  return records;
}

// A single statement commits by itself, so no Transaction is needed. The whole row is replaced,
// which means an unset mime or time overwrites an earlier one with NULL.
Status Vault::PutFileRecord(const LocalFileRecord& r) {
  std::lock_guard lock(impl_->mutex);
  Result<sql::Statement> stmt = impl_->db.Prepare(
      "INSERT OR REPLACE INTO fileIndex (id, itemId, path, mime, size, chunk, chunks, done, salt, "
      "at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
  if (!stmt.ok()) return stmt.status();
  stmt->Bind(1, r.id).Bind(2, r.itemId).Bind(3, r.path);
  if (r.mime) {
    stmt->Bind(4, *r.mime);
  } else {
    stmt->BindNull(4);
  }
  stmt->Bind(5, r.size).Bind(6, r.chunk).Bind(7, r.chunks).Bind(8, int64_t{r.done}).Bind(9, r.salt);
  if (r.at) {
    stmt->Bind(10, *r.at);
  } else {
    stmt->BindNull(10);
  }
  return stmt->Run();
}

Status Vault::PutChunk(const LocalFileRecord& record, uint32_t index,
                       std::span<const uint8_t> bytes, bool last) {
  // Encrypted before the lock is taken, so other calls on the handle need not wait for it. The
  // result needs a name because Bind keeps a pointer to it until Run is done.
  const std::vector<uint8_t> sealed =
      impl_->cipher.Seal(ChunkNonce(record, index), bytes, Bytes(ChunkAad(record, index, last)));
  std::lock_guard lock(impl_->mutex);
  Result<sql::Statement> stmt =
      impl_->db.Prepare("INSERT OR REPLACE INTO fileChunks (key, data) VALUES (?, ?)");
  if (!stmt.ok()) return stmt.status();
  stmt->Bind(1, ChunkKey(record.id, index)).Bind(2, sealed);
  return stmt->Run();
}

// `last` has to equal the value given to PutChunk, since it is part of the authenticated text. An
// absent row gives CHUNK_MISSING, while a wrong flag, key or salt or damaged bytes give
// DECRYPT_FAILED.
Result<std::vector<uint8_t>> Vault::GetChunk(const LocalFileRecord& record, uint32_t index,
                                             bool last) {
  std::lock_guard lock(impl_->mutex);
  Result<sql::Statement> stmt = impl_->db.Prepare("SELECT data FROM fileChunks WHERE key = ?");
  if (!stmt.ok()) return stmt.status();
  stmt->Bind(1, ChunkKey(record.id, index));
  Result<bool> row = stmt->Step();
  if (!row.ok()) return row.status();
  if (!*row) return Status("CHUNK_MISSING", "часть файла не найдена");
  // Decrypted straight from the row's (memory-mapped) bytes, without an intermediate copy.
  return impl_->cipher.Open(ChunkNonce(record, index), stmt->Blob(0),
                            Bytes(ChunkAad(record, index, last)));
}

Status Vault::DropFile(const LocalFileRecord& record) {
  std::lock_guard lock(impl_->mutex);
  // The record and its chunks go in one transaction, so a failure leaves both in place.
  sql::Transaction tx(impl_->db);
  if (Status s = tx.Begin(); !s.ok()) return s;
  Result<sql::Statement> drop_record = impl_->db.Prepare("DELETE FROM fileIndex WHERE id = ?");
  if (!drop_record.ok()) return drop_record.status();
  drop_record->Bind(1, record.id);
  if (Status s = drop_record->Run(); !s.ok()) return s;
  // Every key from "<id>:" up to "<id>:" followed by U+FFFF, so "<id>x:0" stays.
  Result<sql::Statement> drop_chunks =
      impl_->db.Prepare("DELETE FROM fileChunks WHERE key >= ? AND key <= ?");
  if (!drop_chunks.ok()) return drop_chunks.status();
  // For id "ab" the range takes in "ab:0" and "ab:12", because digits sort below the bytes of
  // U+FFFF. As a range on the primary key it can use the index instead of scanning the table.
  drop_chunks->Bind(1, record.id + ":").Bind(2, record.id + ":\xEF\xBF\xBF");
  if (Status s = drop_chunks->Run(); !s.ok()) return s;
  return tx.Commit();
}

// Computed from columns, not from the size of the database file. With chunk 4194304 and size
// 10000000, a finished file of 3 chunks counts 10000000 + 48 bytes; an unfinished one with 2
// chunks counts 8388608 + 32.
Result<int64_t> Vault::Size() {
  std::lock_guard lock(impl_->mutex);
  // Files: what is stored (capped by the size) plus one tag per chunk. Encrypted values: their
  // bytes plus the IV.
  Result<sql::Statement> stmt = impl_->db.Prepare(R"sql(
    SELECT
      (SELECT COALESCE(SUM(CASE WHEN done THEN size ELSE MIN(size, chunks * chunk) END
                           + 16 * chunks), 0) FROM fileIndex)
    + (SELECT COALESCE(SUM(LENGTH(data) + 12), 0) FROM blobs)
    + (SELECT COALESCE(SUM(LENGTH(data) + 12), 0) FROM bodies)
    + (SELECT COALESCE(SUM(LENGTH(data) + 12), 0) FROM messages))sql");
  if (!stmt.ok()) return stmt.status();
  Result<bool> row = stmt->Step();
  if (!row.ok()) return row.status();
  // The query has no FROM of its own and yields exactly one row, and COALESCE turns the NULL sum
  // of an empty table into 0.
  return stmt->Int(0);
}

// Removes the database together with the side files SQLite may keep beside it. A file that does
// not exist is no error, so a repeated call succeeds. The first real failure ends the loop and
// leaves the remaining files in place.
Status DeleteVault(const std::filesystem::path& folder, std::string_view user_id) {
  Result<std::string> file = VaultFileName(user_id);
  if (!file.ok()) return file.status();
  const std::filesystem::path db = folder / *file;
  for (const char* suffix : {"", "-wal", "-shm", "-journal"}) {
    std::error_code ec;
    std::filesystem::remove(db.string() + suffix, ec);
    if (ec)
      return Status("VAULT_IO", "cannot delete " + db.string() + suffix + ": " + ec.message());
  }
  return Status::Ok();
}

}  // namespace korvalen::vault
