/*
 * Tests the encrypted store through its public calls and, beside them, through raw SQLite queries
 * and a separate OpenSSL decryption. That second path pins what lies on disk: table names, schema
 * version, IV and tag sizes, nonce layout and additional data. Changing one of these breaks a test
 * even if the vault can still read its own output. Each test gets its own folder and credential
 * store; Open loads or creates the key there first, then opens the database with it.
 */
#include "korvalen/vault/vault.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <sqlite3.h>
#include <unistd.h>

#include <thread>

#include "korvalen/platform/memory_secret_store.h"

namespace korvalen::vault {
namespace {

using nlohmann::json;

constexpr char kUser[] = "3f2a9c4e-1b7d-4e8a-9c3b-5d6e7f8a9b0c";

// Decrypts AES-256-GCM straight with OpenSSL, independently of the vault's own cipher, so the
// tests pin the stored format rather than restate the code.
std::optional<std::vector<uint8_t>> RawOpen(std::span<const uint8_t> key,
                                            std::span<const uint8_t> iv,
                                            std::span<const uint8_t> sealed,
                                            std::string_view aad = {}) {
  // The sealed form is ciphertext followed by a 16-byte tag, so anything shorter cannot be valid;
  // exactly 16 bytes is an empty plaintext.
  if (sealed.size() < 16) return std::nullopt;
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  std::vector<uint8_t> out(sealed.size() - 16);
  int n = 0;
  bool ok = EVP_DecryptInit_ex(ctx, EVP_aes_256_gcm(), nullptr, key.data(), iv.data()) == 1;
  // A null output buffer tells OpenSSL that the bytes are additional data. They have to go in
  // before the ciphertext.
  if (!aad.empty()) {
    ok = ok && EVP_DecryptUpdate(ctx, nullptr, &n, reinterpret_cast<const uint8_t*>(aad.data()),
                                 static_cast<int>(aad.size())) == 1;
  }
  ok = ok &&
       EVP_DecryptUpdate(ctx, out.data(), &n, sealed.data(), static_cast<int>(out.size())) == 1;
  std::vector<uint8_t> tag(sealed.end() - 16, sealed.end());
  ok = ok && EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_TAG, 16, tag.data()) == 1;
  // The tag is compared in this call: it fails when key, nonce, additional data or ciphertext
  // differ from those used for sealing. Until then the bytes in `out` are unverified.
  ok = ok && EVP_DecryptFinal_ex(ctx, out.data() + n, &n) == 1;
  EVP_CIPHER_CTX_free(ctx);
  if (!ok) return std::nullopt;
  return out;
}

std::vector<uint8_t> DecodeKey(const std::string& base64) {
  // EVP_DecodeBlock turns 44 characters into 44 / 4 * 3 = 33 bytes and counts the padding as a
  // zero byte, so the buffer needs 33 and is then cut to the 32-byte key.
  std::vector<uint8_t> bytes(33);
  EVP_DecodeBlock(bytes.data(), reinterpret_cast<const uint8_t*>(base64.data()), 44);
  bytes.resize(32);
  return bytes;
}

class VaultTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("korvalen-vault-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  // Uses EXPECT because gtest's ASSERT macros return without a value and need a void function.
  // Call it only where opening should succeed; tests of refused opens call Vault::Open themselves.
  std::unique_ptr<Vault> Open(std::string_view user = kUser) {
    Result<VaultKey> key = LoadVaultKey(secrets_, *random_, user);
    EXPECT_TRUE(key.ok()) << key.status().message();
    Result<std::unique_ptr<Vault>> vault = Vault::Open(dir_, user, *key, random_);
    EXPECT_TRUE(vault.ok()) << vault.status().message();
    return std::move(*vault);
  }

  // Unwraps the Result and then the optional, so a key must already be stored, for instance by an
  // earlier Open.
  std::string StoredKey() { return **secrets_.Get(std::string("offline.key.") + kUser); }
  std::filesystem::path DbPath() {
    return dir_ / (std::string("korvalen-offline-") + kUser + ".db");
  }

  // Runs `sql` on the database file directly; returns the first column of every row as text or
  // the bytes of a blob.
  std::vector<std::vector<uint8_t>> Query(const std::string& sql) {
    sqlite3* db = nullptr;
    sqlite3_open(DbPath().c_str(), &db);
    sqlite3_stmt* stmt = nullptr;
    // Only the first statement of `sql` is compiled, so pass one per call.
    EXPECT_EQ(sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr), SQLITE_OK)
        << sqlite3_errmsg(db);
    std::vector<std::vector<uint8_t>> rows;
    while (sqlite3_step(stmt) == SQLITE_ROW) {
      // The blob call comes before the byte count because it may convert the value: the integer 3
      // becomes the text "3", and the length must be that of the converted form.
      const auto* p = static_cast<const uint8_t*>(sqlite3_column_blob(stmt, 0));
      rows.emplace_back(p, p + sqlite3_column_bytes(stmt, 0));
    }
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    return rows;
  }
  static std::string Text(const std::vector<uint8_t>& bytes) {
    return std::string(bytes.begin(), bytes.end());
  }

  LocalFileRecord Record(std::string id, int64_t size) {
    LocalFileRecord r;
    r.id = std::move(id);
    r.itemId = "item-1";
    r.path = "u/item-1/v1";
    r.mime = "application/pdf";
    r.size = size;
    random_->Fill(r.salt);
    return r;
  }

  std::filesystem::path dir_;
  platform::MemorySecretStore secrets_;
  std::shared_ptr<platform::Random> random_ = std::make_shared<platform::SystemRandom>();
};

TEST_F(VaultTest, FirstOpenCreatesTheStoresAndTheKeyLaterOpensReuseThem) {
  std::unique_ptr<Vault> vault = Open();
  const std::string key = StoredKey();
  EXPECT_EQ(key.size(), 44u);
  EXPECT_EQ(Text(Query("PRAGMA user_version")[0]), "3");
  std::vector<std::string> tables;
  for (const auto& row : Query("SELECT name FROM sqlite_master WHERE type='table' ORDER BY name"))
    tables.push_back(Text(row));
  EXPECT_EQ(tables,
            (std::vector<std::string>{"blobs", "bodies", "fileChunks", "fileIndex", "messages"}));
  ASSERT_TRUE(vault->PutBlobs({{"meta", {{"at", 1}}}}).ok());
  // Closed before the second open, so the value read below has to come from the file and be
  // decrypted with the reloaded key.
  vault.reset();

  std::unique_ptr<Vault> again = Open();
  EXPECT_EQ(StoredKey(), key);
  EXPECT_EQ(*again->GetBlob("meta"), (json{{"at", 1}}));
}

TEST_F(VaultTest, KeyFailuresFailTheOpen) {
  EXPECT_EQ(LoadVaultKey(secrets_, *random_, "../etc").status().code(), "BAD_ARG");
  EXPECT_EQ(LoadVaultKey(secrets_, *random_, "").status().code(), "BAD_ARG");
  // A malformed stored key must fail the load. Quietly replacing it with a new one would leave the
  // values sealed under the old key unreadable.
  ASSERT_TRUE(secrets_.Set(std::string("offline.key.") + kUser, "not base64").ok());
  EXPECT_EQ(LoadVaultKey(secrets_, *random_, kUser).status().code(), "BAD_KEY");
  secrets_.SetAvailable(false);
  EXPECT_EQ(LoadVaultKey(secrets_, *random_, kUser).status().code(), "UNAVAILABLE");
}

TEST_F(VaultTest, BlobsAreGcmOverTheJsonTextWithFreshIvs) {
  std::unique_ptr<Vault> vault = Open();
  // A blob never written reads as nullopt, which callers can tell from a stored empty array, as
  // "trash" shows below.
  EXPECT_EQ(*vault->GetBlob("core"), std::nullopt);
  const json core = json::array({{{"id", "a"}, {"title", "Купить хлеб"}}});
  ASSERT_TRUE(vault->PutBlobs({{"core", core}, {"trash", json::array()}}).ok());
  EXPECT_EQ(*vault->GetBlob("core"), core);
  EXPECT_EQ(*vault->GetBlob("trash"), json::array());

  const auto ivs = Query("SELECT iv FROM blobs WHERE key='core'");
  const auto data = Query("SELECT data FROM blobs WHERE key='core'");
  ASSERT_EQ(ivs[0].size(), 12u);
  const auto plain = RawOpen(DecodeKey(StoredKey()), ivs[0], data[0]);
  ASSERT_TRUE(plain);
  EXPECT_EQ(Text(*plain), core.dump());

  // Writing the same value again must still draw a new IV, since reusing one under the same GCM
  // key exposes relations between the plaintexts and weakens the tag.
  ASSERT_TRUE(vault->PutBlobs({{"core", core}}).ok());
  EXPECT_NE(Query("SELECT iv FROM blobs WHERE key='core'")[0], ivs[0]) << "IV reused";
}

TEST_F(VaultTest, FailedBatchKeepsNothing) {
  std::unique_ptr<Vault> vault = Open();
  // The second value is not valid UTF-8 and cannot be dumped as JSON text. "core" is fine and
  // sorts first in the object, so finding it absent afterwards shows that the batch is stored
  // whole or not at all.
  const json bad = {{"core", json::array({1})}, {"trash", std::string("\xff\xfe")}};
  EXPECT_EQ(vault->PutBlobs(bad).code(), "BAD_ARG");
  EXPECT_EQ(*vault->GetBlob("core"), std::nullopt);
  EXPECT_EQ(vault->PutBlobs(json::array()).code(), "BAD_ARG");
}

TEST_F(VaultTest, UpgradeAddsMissingStoresAndKeepsRecords) {
  std::filesystem::create_directories(dir_);
  {
    sqlite3* db = nullptr;
    sqlite3_open(DbPath().c_str(), &db);
    // Builds a version 2 database with one of the five tables and a row that must survive the
    // upgrade.
    sqlite3_exec(db,
                 "CREATE TABLE blobs (key TEXT PRIMARY KEY, iv BLOB NOT NULL, data BLOB NOT NULL);"
                 "INSERT INTO blobs VALUES ('old', x'00', x'01'); PRAGMA user_version=2;",
                 nullptr, nullptr, nullptr);
    sqlite3_close(db);
  }
  std::unique_ptr<Vault> vault = Open();
  EXPECT_EQ(Query("SELECT key FROM blobs").size(), 1u);
  EXPECT_EQ(Query("SELECT name FROM sqlite_master WHERE type='table'").size(), 5u);
  // The old row's one data byte is shorter than a 16-byte tag, so it is kept but reading it
  // reports a decryption failure, not a missing value.
  EXPECT_EQ(vault->GetBlob("old").status().code(), "DECRYPT_FAILED");
}

TEST_F(VaultTest, DatabaseFromANewerClientIsRefused) {
  Open().reset();
  Query("PRAGMA user_version=4");
  // The fixture's Open expects success, so the refused open is made by hand here.
  Result<VaultKey> key = LoadVaultKey(secrets_, *random_, kUser);
  EXPECT_EQ(Vault::Open(dir_, kUser, *key, random_).status().code(), "VAULT_VERSION");
}

TEST_F(VaultTest, BodiesAndMessagesKeepRevisionsReadableWithoutTheKey) {
  std::unique_ptr<Vault> vault = Open();
  const json body = {{"version", 4}, {"details", {{"text", "<p>hi</p>"}}}};
  ASSERT_TRUE(vault->PutBodies({{"i1", 7, body}, {"i2", 2, body}}).ok());
  ASSERT_TRUE(vault->PutMessages({{"i1", 3, json::array({{{"id", "m1"}}})}}).ok());
  EXPECT_EQ(*vault->BodyRevs(), (std::map<std::string, int64_t>{{"i1", 7}, {"i2", 2}}));
  EXPECT_EQ(*vault->MessageRevs(), (std::map<std::string, int64_t>{{"i1", 3}}));
  EXPECT_EQ(*vault->GetBody("i1"), body);
  EXPECT_EQ(*vault->GetMessages("i1"), json::array({{{"id", "m1"}}}));
  EXPECT_EQ(*vault->GetMessages("i2"), std::nullopt);

  // An empty list and an unknown id are both accepted; dropping is not an error when there is
  // nothing to remove.
  ASSERT_TRUE(vault->DropBodies({}).ok());
  ASSERT_TRUE(vault->DropBodies({"i2", "never"}).ok());
  ASSERT_TRUE(vault->DropMessages({"i1"}).ok());
  EXPECT_EQ(*vault->BodyRevs(), (std::map<std::string, int64_t>{{"i1", 7}}));
  EXPECT_TRUE(vault->MessageRevs()->empty());

  // After the credential store lost the key a new one is made: revisions still read, values
  // fail until rewritten.
  vault.reset();
  ASSERT_TRUE(secrets_.Delete(std::string("offline.key.") + kUser).ok());
  std::unique_ptr<Vault> rekeyed = Open();
  EXPECT_EQ(*rekeyed->BodyRevs(), (std::map<std::string, int64_t>{{"i1", 7}}));
  EXPECT_EQ(rekeyed->GetBody("i1").status().code(), "DECRYPT_FAILED");
  ASSERT_TRUE(rekeyed->PutBodies({{"i1", 8, body}}).ok());
  EXPECT_EQ(*rekeyed->GetBody("i1"), body);
}

TEST_F(VaultTest, ChunksFollowTheNonceAndAdditionalDataScheme) {
  std::unique_ptr<Vault> vault = Open();
  LocalFileRecord record = Record("variant-1", 5);
  // Replaces the random salt so that the expected nonce can be written out below.
  record.salt = {1, 2, 3, 4, 5, 6, 7, 8};
  const std::vector<uint8_t> first(kChunkBytes, 0xab);
  const std::vector<uint8_t> last = {1, 2, 3, 4, 5};
  ASSERT_TRUE(vault->PutChunk(record, 0, first, false).ok());
  // 258 is 1 * 256 + 2, so its last two nonce bytes are 1 and 2, which tells big-endian from
  // little-endian order. Chunks 1 to 257 are left out: a chunk can be stored without its
  // neighbours.
  ASSERT_TRUE(vault->PutChunk(record, 258, last, true).ok());

  // Nonce = salt + big-endian index; additional data = "<id>:<index>:<last>".
  const auto stored = Query("SELECT data FROM fileChunks WHERE key='variant-1:258'");
  ASSERT_EQ(stored.size(), 1u);
  const std::vector<uint8_t> nonce = {1, 2, 3, 4, 5, 6, 7, 8, 0, 0, 1, 2};
  EXPECT_EQ(RawOpen(DecodeKey(StoredKey()), nonce, stored[0], "variant-1:258:1"), last);

  EXPECT_EQ(*vault->GetChunk(record, 0, false), first);
  EXPECT_EQ(*vault->GetChunk(record, 258, true), last);

  const struct {
    const char* label;
    uint32_t index;
    bool last;
    const char* code;
  } kFailures[] = {
      {"wrong last flag", 258, false, "DECRYPT_FAILED"},
      {"wrong last flag on an inner chunk", 0, true, "DECRYPT_FAILED"},
      {"index beyond the stored chunks", 259, true, "CHUNK_MISSING"},
  };
  // Asking for chunk 258 with the flag off gives the additional data "variant-1:258:0" instead of
  // "variant-1:258:1", so the tag no longer matches. Index 259 has no row, hence the different
  // code.
  for (const auto& c : kFailures) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(vault->GetChunk(record, c.index, c.last).status().code(), c.code);
  }
  EXPECT_EQ(vault->GetChunk(record, 1, false).status().message(),
            "CHUNK_MISSING:часть файла не найдена");

  // A chunk moved to another index or another record does not decrypt.
  Query(
      "INSERT INTO fileChunks SELECT 'variant-1:1', data FROM fileChunks WHERE key='variant-1:0'");
  EXPECT_EQ(vault->GetChunk(record, 1, false).status().code(), "DECRYPT_FAILED");
  // The copy keeps the same salt, so chunk 0 has the same nonce in both records. The id in the
  // additional data is all that makes this read fail.
  LocalFileRecord other = record;
  other.id = "variant-2";
  Query(
      "INSERT INTO fileChunks SELECT 'variant-2:0', data FROM fileChunks WHERE key='variant-1:0'");
  EXPECT_EQ(vault->GetChunk(other, 0, false).status().code(), "DECRYPT_FAILED");
}

TEST_F(VaultTest, FileRecordsRoundTripAndDropFileTakesOnlyItsChunks) {
  std::unique_ptr<Vault> vault = Open();
  LocalFileRecord a = Record("v1", 3);
  // "v1" is a prefix of "v1x", so a delete that matched ids without the ":" separator would take
  // this record's chunks as well.
  LocalFileRecord longer = Record("v1x", 3);
  longer.mime = std::nullopt;
  longer.at = 1'765'000'000'000;
  longer.done = true;
  longer.chunks = 1;
  ASSERT_TRUE(vault->PutFileRecord(a).ok());
  ASSERT_TRUE(vault->PutFileRecord(longer).ok());
  a.chunks = 2;
  ASSERT_TRUE(vault->PutFileRecord(a).ok());  // replaces by id
  std::vector<LocalFileRecord> index = *vault->FileIndex();
  // Sorted here so the comparison does not depend on the order FileIndex returns.
  std::sort(index.begin(), index.end(), [](auto& x, auto& y) { return x.id < y.id; });
  EXPECT_EQ(index, (std::vector<LocalFileRecord>{a, longer}));

  const std::vector<uint8_t> bytes = {9};
  // Chunk 12 lies beyond the record's count of 2 and must still go, so DropFile cannot rely on
  // `chunks` to find what to delete.
  for (uint32_t i : {0u, 12u}) ASSERT_TRUE(vault->PutChunk(a, i, bytes, false).ok());
  ASSERT_TRUE(vault->PutChunk(longer, 0, bytes, true).ok());
  ASSERT_TRUE(vault->DropFile(a).ok());

  EXPECT_EQ(vault->GetChunk(a, 0, false).status().code(), "CHUNK_MISSING");
  EXPECT_EQ(vault->GetChunk(a, 12, false).status().code(), "CHUNK_MISSING");
  EXPECT_EQ(*vault->GetChunk(longer, 0, true), bytes);
  EXPECT_EQ(*vault->FileIndex(), (std::vector<LocalFileRecord>{longer}));
}

TEST_F(VaultTest, SizeCountsFilesTagsValuesAndIvs) {
  std::unique_ptr<Vault> vault = Open();
  EXPECT_EQ(*vault->Size(), 0);

  // No chunk is written in this test, so the file part of the size comes from the records alone.
  // An unfinished file counts its stored chunks, here 1 * kChunkBytes plus one 16-byte tag, not
  // the full ten.
  LocalFileRecord partial = Record("v1", 10 * kChunkBytes);
  partial.chunks = 1;
  ASSERT_TRUE(vault->PutFileRecord(partial).ok());
  EXPECT_EQ(*vault->Size(), kChunkBytes + 16);

  LocalFileRecord small_done = Record("v2", 100);
  small_done.chunks = 1;
  small_done.done = true;
  ASSERT_TRUE(vault->PutFileRecord(small_done).ok());
  ASSERT_TRUE(vault->PutBlobs({{"seen", json::array()}}).ok());  // "[]" -> 2 + 16 tag bytes
  ASSERT_TRUE(vault->PutBodies({{"i", 1, 7}}).ok());             // "7"  -> 1 + 16
  // A finished file counts its real size, 100 + 16. Blob and body add text, tag and a 12-byte IV,
  // 30 and 29 bytes, so the total is kChunkBytes + 191.
  EXPECT_EQ(*vault->Size(), kChunkBytes + 16 + 100 + 16 + (2 + 16 + 12) + (1 + 16 + 12));
}

TEST_F(VaultTest, SharedAndBulkHandlesWorkSideBySideAndDeleteRemovesAll) {
  std::unique_ptr<Vault> shared = Open();
  std::unique_ptr<Vault> bulk = Open();
  // Each handle stays on one thread while both write to the same database file; neither side's
  // writes may fail because the other is busy.
  std::thread writer([&] {
    for (int i = 0; i < 20; ++i) ASSERT_TRUE(shared->PutBlobs({{"outbox", i}}).ok());
  });
  for (int i = 0; i < 20; ++i) {
    ASSERT_TRUE(bulk->PutBodies({{"b" + std::to_string(i), i, i}}).ok());
  }
  writer.join();
  EXPECT_EQ(*bulk->GetBlob("outbox"), 19);
  EXPECT_EQ(shared->BodyRevs()->size(), 20u);

  // Both handles are closed before the files are deleted.
  shared.reset();
  bulk.reset();
  ASSERT_TRUE(DeleteVault(dir_, kUser).ok());
  EXPECT_FALSE(std::filesystem::exists(DbPath()));
  EXPECT_TRUE(DeleteVault(dir_, kUser).ok()) << "deleting an absent vault succeeds";
  // DeleteVault gets no credential store, so the key is unchanged and nullopt here means the data
  // is gone, not that it failed to decrypt.
  EXPECT_EQ(*Open()->GetBlob("outbox"), std::nullopt);
}

}  // namespace
}  // namespace korvalen::vault
