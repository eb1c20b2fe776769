// The encrypted per-user store on the device: the device copy's blobs, item bodies, comment
// threads and the device copies of file contents. One SQLite database per user,
// "korvalen-offline-<user id>.db" in the vault folder, with five stores:
//   blobs       key = blob name               -> iv, data
//   bodies      key = item id                 -> rev, iv, data   (data: an ItemBody)
//   messages    key = anchor id               -> rev, iv, data   (data: the thread's rows)
//   fileIndex   key = record id               -> LocalFileRecord, unencrypted
//   fileChunks  key = "<record id>:<index>"   -> data, one encrypted chunk
// Values are AES-256-GCM over the UTF-8 JSON text with a fresh random 12-byte IV per write and
// the tag appended; file chunks use the record's salt and the chunk index as nonce and
// "<record id>:<index>:<1 if last else 0>" as additional data, so a chunk cannot be moved to
// another place, file or end without failing to decrypt.
//
// Every method blocks on the disk and runs one transaction; call from a worker, never from the
// engine loop. A handle is thread-safe; several handles on one database may be open at once.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "korvalen/model/status.h"
#include "korvalen/platform/random.h"
#include "korvalen/vault/vault_key.h"

namespace korvalen::vault {

inline constexpr int kVaultSchemaVersion = 3;
inline constexpr int64_t kChunkBytes = 4 * 1024 * 1024;

// One device copy of one file version (the file-copy pass decides what goes in).
struct LocalFileRecord {
  std::string id;  // the variant id, or "local:" + storage path for a kept upload
  std::string itemId;
  std::string path;
  std::optional<std::string> mime;
  int64_t size = 0;
  int64_t chunk = kChunkBytes;
  int64_t chunks = 0;
  bool done = false;
  std::array<uint8_t, 8> salt{};  // drawn once per record; a restart from zero draws a new one
  std::optional<int64_t> at;      // milliseconds since the epoch, kept uploads only

  friend bool operator==(const LocalFileRecord&, const LocalFileRecord&) = default;
};

// A body or thread with the revision it was fetched at.
struct RevisionedValue {
  std::string id;
  int64_t rev = 0;
  nlohmann::json value;
};

// The file name of a user's database, or "BAD_ARG:user_id".
Result<std::string> VaultFileName(std::string_view user_id);

class Vault {
 public:
  // Opens or creates the user's database in `folder` (created if missing), bringing the schema
  // up to the current version without touching existing stores. Fails with "BAD_ARG:user_id",
  // "VAULT_VERSION" for a database made by a newer client, or "VAULT_IO:<detail>".
  static Result<std::unique_ptr<Vault>> Open(const std::filesystem::path& folder,
                                             std::string_view user_id, const VaultKey& key,
                                             std::shared_ptr<platform::Random> random);
  ~Vault();

  // Failures of every method: "VAULT_IO:<detail>" from the database, "DECRYPT_FAILED" for a
  // record the key cannot open, "BAD_ARG:<what>" for values that are not valid JSON text.
  // Nothing of a failed write is kept.

  // The blob's value, or nullopt when it was never written.
  Result<std::optional<nlohmann::json>> GetBlob(std::string_view name);
  // Writes every member of the object `blobs` (name -> value) in one transaction.
  Status PutBlobs(const nlohmann::json& blobs);

  Result<std::map<std::string, int64_t>> BodyRevs();
  Result<std::optional<nlohmann::json>> GetBody(std::string_view id);
  Status PutBodies(const std::vector<RevisionedValue>& bodies);
  Status DropBodies(const std::vector<std::string>& ids);

  Result<std::map<std::string, int64_t>> MessageRevs();
  Result<std::optional<nlohmann::json>> GetMessages(std::string_view anchor_id);
  Status PutMessages(const std::vector<RevisionedValue>& threads);
  Status DropMessages(const std::vector<std::string>& anchor_ids);

  Result<std::vector<LocalFileRecord>> FileIndex();
  // Inserts or replaces by id.
  Status PutFileRecord(const LocalFileRecord& record);
  // Stores chunk `index` of `record`; `last` marks the file's final chunk.
  Status PutChunk(const LocalFileRecord& record, uint32_t index, std::span<const uint8_t> bytes,
                  bool last);
  // The chunk's bytes; "CHUNK_MISSING:часть файла не найдена" when it is not stored.
  Result<std::vector<uint8_t>> GetChunk(const LocalFileRecord& record, uint32_t index, bool last);
  // Removes the record and all its chunks (and no other record's) in one transaction.
  Status DropFile(const LocalFileRecord& record);

  // Estimated bytes in use: file contents with their tags, plus every encrypted value and IV.
  Result<int64_t> Size();

 private:
  struct Impl;
  explicit Vault(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// Deletes the user's database files. Succeeds when they are already gone. Handles still open on
// it keep working on the removed file until they close. Blocking.
Status DeleteVault(const std::filesystem::path& folder, std::string_view user_id);

}  // namespace korvalen::vault
