// One conformance suite for both stores: parameters round-trip untouched, failures roll back,
// unique keys report CONFLICT, migrations are idempotent, and concurrent writers lose nothing.
#include "korvalen/server/store/database.h"

#include <gtest/gtest.h>

#include <atomic>
#include <barrier>
#include <thread>
#include <utility>

#include "korvalen/server/store/migrations.h"
#include "korvalen/server/testing/test_server.h"

namespace korvalen::server {
namespace {

using testing::TestDatabase;

// Runs each test once per store name. SetUp creates table t without IF NOT EXISTS, so the database
// behind tdb_ must not hold one already.
class DatabaseTest : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    tdb_ = std::make_unique<TestDatabase>(GetParam());
    // The skip leaves SetUp at once with db_ still null. The test body is then not run, but
    // TearDown is, and resetting a null pointer there does nothing.
    if (!tdb_->available()) GTEST_SKIP() << tdb_->reason();
    // Four connections are fewer than the six writer threads of the concurrent tests below, so
    // those threads outnumber the pool.
    auto db = OpenDatabase(tdb_->url(), {.pool_size = 4});
    ASSERT_TRUE(db.ok()) << db.status().message();
    db_ = std::move(*db);
    ASSERT_TRUE(db_->Run(TxMode::kWrite,
                         [](Tx& tx) {
                           tx.Exec("CREATE TABLE t (k TEXT PRIMARY KEY, n BIGINT, v TEXT)");
                           return Status::Ok();
                         })
                    .ok());
  }
  void TearDown() override {
    // The store is closed before the TestDatabase that supplied its URL is destroyed.
    db_.reset();
    tdb_.reset();
  }
  int64_t Count() {
    // No count can be -1, so a Run that fails before the query cannot pass for an empty table.
    int64_t n = -1;
    EXPECT_TRUE(db_->Run(TxMode::kRead,
                         [&](Tx& tx) {
                           n = tx.QueryOne("SELECT COUNT(*) FROM t")->Int(0);
                           return Status::Ok();
                         })
                    .ok());
    return n;
  }
  std::unique_ptr<TestDatabase> tdb_;
  std::unique_ptr<Database> db_;
};

TEST_P(DatabaseTest, ParametersRoundTripUntouched) {
  // Quotes, "?" and "$1" would come back changed, or break the statement, if a value were spliced
  // into the SQL or its text taken for a placeholder. The others cover empty, non-ASCII and long
  // values.
  const std::string kTexts[] = {"",
                                "plain",
                                "it's",
                                "\"quoted\"",
                                "'; DROP TABLE t; --",
                                "?",
                                "$1",
                                "Жук 🐞",
                                std::string(100000, 'x')};
  int i = 0;
  for (const std::string& text : kTexts) {
    SCOPED_TRACE(i);
    const std::string key = "k" + std::to_string(i++);
    std::optional<Row> row;
    ASSERT_TRUE(db_->Run(TxMode::kWrite,
                         [&](Tx& tx) {
                           tx.Exec("INSERT INTO t (k, n, v) VALUES (?, ?, ?)",
                                   {key, int64_t{-9007199254740993}, text});
                           row = tx.QueryOne("SELECT n, v, NULL FROM t WHERE k = ?", {key});
                           return Status::Ok();
                         })
                    .ok());
    ASSERT_TRUE(row);
    EXPECT_EQ(row->Int(0), -9007199254740993);
    EXPECT_EQ(row->Text(1), text);
    EXPECT_TRUE(row->IsNull(2));
  }
  EXPECT_EQ(Count(), static_cast<int64_t>(std::size(kTexts)));
}

// Rows streamed by QueryEach share one row object; no cell may carry over into the next row.
TEST_P(DatabaseTest, StreamedRowsCarryNothingOver) {
  // The order matters: a long value comes before a null, a short one after it, and then an empty
  // string, which must stay distinct from null. Keys are already sorted, so ORDER BY k returns the
  // rows in this order.
  const std::vector<std::pair<std::string, std::optional<std::string>>> kRows = {
      {"a", std::string(40, 'x')}, {"b", std::nullopt}, {"c", "short"}, {"d", ""}, {"e", "é"}};
  std::vector<std::pair<std::string, std::optional<std::string>>> streamed;
  ASSERT_TRUE(db_->Run(TxMode::kWrite,
                       [&](Tx& tx) {
                         for (const auto& [key, value] : kRows) {
                           tx.Exec("INSERT INTO t (k, v) VALUES (?, ?)", {key, value});
                         }
                         tx.QueryEach("SELECT k, v FROM t ORDER BY k", {}, [&](const Row& row) {
                           // The cells are copied into the vector here because the row object is
                           // reused for the next row.
                           streamed.emplace_back(row.Text(0), row.Opt(1));
                         });
                         return Status::Ok();
                       })
                  .ok());
  EXPECT_EQ(streamed, kRows);
}

TEST_P(DatabaseTest, FailuresRollBackEverything) {
  // A body that returns an error after a successful insert must have the insert undone, and its
  // code and message must reach the caller unchanged.
  const Status refused = db_->Run(TxMode::kWrite, [](Tx& tx) {
    tx.Exec("INSERT INTO t (k) VALUES ('a')");
    return Status("STALE_VERSION", "3");
  });
  EXPECT_EQ(refused, Status("STALE_VERSION", "3"));
  EXPECT_EQ(Count(), 0);

  ASSERT_TRUE(db_->Run(TxMode::kWrite,
                       [](Tx& tx) {
                         tx.Exec("INSERT INTO t (k) VALUES ('a')");
                         return Status::Ok();
                       })
                  .ok());
  // The insert of 'b' succeeds before the duplicate 'a' fails, so a count that stays at 1 shows
  // that the whole transaction was undone, not just the failing statement.
  const Status dup = db_->Run(TxMode::kWrite, [](Tx& tx) {
    tx.Exec("INSERT INTO t (k) VALUES ('b')");
    tx.Exec("INSERT INTO t (k) VALUES ('a')");
    return Status::Ok();
  });
  EXPECT_EQ(dup.code(), "CONFLICT");
  EXPECT_EQ(Count(), 1);

  // A missing table is no unique violation, so it must be reported as INTERNAL rather than
  // CONFLICT.
  const Status broken = db_->Run(TxMode::kWrite, [](Tx& tx) {
    tx.Exec("INSERT INTO t (k) VALUES ('c')");
    tx.Exec("INSERT INTO no_such_table VALUES (1)");
    return Status::Ok();
  });
  EXPECT_EQ(broken.code(), "INTERNAL");
  EXPECT_EQ(Count(), 1);
  // The connection is usable again afterwards.
  EXPECT_TRUE(db_->Run(TxMode::kWrite,
                       [](Tx& tx) {
                         tx.Exec("INSERT INTO t (k) VALUES ('d')");
                         return Status::Ok();
                       })
                  .ok());
  // The two rows are 'a' and 'd'; 'b' and 'c' went with their failed transactions.
  EXPECT_EQ(Count(), 2);
}

// Three separately opened databases migrate at the same moment, as several starting servers would.
// ApplyMigrations looks a version up inside the transaction that applies it, so a start that comes
// second finds the row and skips the script.
TEST_P(DatabaseTest, MigrationsApplyOnceAndConcurrently) {
  std::vector<std::thread> starts;
  std::vector<Status> results(3);
  for (int i = 0; i < 3; ++i) {
    starts.emplace_back([&, i] {
      auto db = OpenDatabase(tdb_->url(), {.pool_size = 1});
      // The vector has its full size before the threads start and each one writes only its own
      // element, so no lock is needed.
      results[i] = db.ok() ? (*db)->Migrate() : db.status();
    });
  }
  for (auto& t : starts) t.join();
  for (const Status& s : results) EXPECT_TRUE(s.ok()) << s.message();
  // One more run over a migrated database must succeed without applying anything.
  ASSERT_TRUE(db_->Migrate().ok());
  int64_t applied = 0;
  ASSERT_TRUE(db_->Run(TxMode::kRead,
                       [&](Tx& tx) {
                         applied = tx.QueryOne("SELECT COUNT(*) FROM schema_migrations")->Int(0);
                         return Status::Ok();
                       })
                  .ok());
  EXPECT_EQ(applied, static_cast<int64_t>(ServerMigrations().size()));
}

TEST_P(DatabaseTest, ConcurrentWritersLoseNoUpdate) {
  ASSERT_TRUE(db_->Run(TxMode::kWrite,
                       [](Tx& tx) {
                         tx.Exec("INSERT INTO t (k, n) VALUES ('counter', 0)");
                         return Status::Ok();
                       })
                  .ok());
  constexpr int kThreads = 6, kEach = 40;
  std::vector<std::thread> writers;
  std::atomic<int> failures{0};
  for (int i = 0; i < kThreads; ++i) {
    writers.emplace_back([&] {
      for (int j = 0; j < kEach; ++j) {
        const Status s = db_->Run(TxMode::kWrite, [](Tx& tx) {
          // The read and the update share one transaction, and ForUpdate() adds the store's own
          // suffix to the SELECT. If two writers could both read 7, both would write 8 and one
          // increment would be lost.
          const std::string read =
              std::string("SELECT n FROM t WHERE k = 'counter'") + tx.ForUpdate();
          const int64_t n = tx.QueryOne(read)->Int(0);
          tx.Exec("UPDATE t SET n = ? WHERE k = 'counter'", {n + 1});
          return Status::Ok();
        });
        if (!s.ok()) ++failures;
      }
    });
  }
  for (auto& t : writers) t.join();
  EXPECT_EQ(failures, 0);
  int64_t n = 0;
  ASSERT_TRUE(db_->Run(TxMode::kRead,
                       [&](Tx& tx) {
                         n = tx.QueryOne("SELECT n FROM t WHERE k = 'counter'")->Int(0);
                         return Status::Ok();
                       })
                  .ok());
  // Six threads with 40 increments each make 240; a lost update would leave less.
  EXPECT_EQ(n, kThreads * kEach);
}

// Two writers taking the same rows in opposite order: PostgreSQL ends one of them to break the
// deadlock, and the store runs that one again, so both land, each once. (SQLite runs one write
// at a time and cannot deadlock.)
TEST_P(DatabaseTest, AWriteEndedByADeadlockIsRunAgain) {
  // The barrier below needs two writes open at once. Where they run one at a time, the first would
  // wait there for a partner that cannot start.
  if (GetParam() != "postgres") GTEST_SKIP() << "writes never overlap on SQLite";
  ASSERT_TRUE(db_->Run(TxMode::kWrite,
                       [](Tx& tx) {
                         tx.Exec("INSERT INTO t (k, n) VALUES ('a', 0), ('b', 0)");
                         return Status::Ok();
                       })
                  .ok());
  std::barrier both_hold_one(2);
  std::atomic<int> runs{0};
  // Each writer updates one row, waits until the other holds its own first row, and then asks for
  // that one, so the deadlock does not depend on timing.
  const auto write = [&](const char* first, const char* second) {
    bool met = false;  // only the first run meets the other writer; a run again goes straight on
    return db_->Run(TxMode::kWrite, [&](Tx& tx) {
      ++runs;
      tx.Exec("UPDATE t SET n = n + 1 WHERE k = ?", {first});
      // exchange returns the old value: false on the first run, which waits, and true on a later
      // one. A repeated run that waited could hang, as its partner has already passed the barrier.
      // The flag lives outside the transaction body so that it survives the repeat.
      if (!std::exchange(met, true)) both_hold_one.arrive_and_wait();
      tx.Exec("UPDATE t SET n = n + 1 WHERE k = ?", {second});
      return Status::Ok();
    });
  };
  Status ab, ba;
  std::thread one([&] { ab = write("a", "b"); });
  std::thread other([&] { ba = write("b", "a"); });
  one.join();
  other.join();
  EXPECT_TRUE(ab.ok()) << ab.message();
  EXPECT_TRUE(ba.ok()) << ba.message();
  // The victim runs again at least once; on a loaded machine the server has been seen to end a
  // run again too. What must hold is below: whatever the runs, each write landed once.
  EXPECT_GE(runs, 3) << "the deadlock's victim ran once more";
  ASSERT_TRUE(db_->Run(TxMode::kRead,
                       [](Tx& tx) {
                         // Each of the two writes adds 1 to both rows. A victim's first update
                         // that was not rolled back would show as 3, a lost write as 1.
                         for (const Row& r : tx.Query("SELECT n FROM t")) EXPECT_EQ(r.Int(0), 2);
                         return Status::Ok();
                       })
                  .ok());
}

// Writers that commit together (SQLite's group commit) must still fail alone: a refused or broken
// write leaves nothing behind, and every write that reported success is there.
TEST_P(DatabaseTest, ConcurrentFailuresUndoOnlyTheirOwnWrites) {
  constexpr int kThreads = 6, kEach = 30;
  enum Outcome { kCommits, kRefused, kBroken, kDuplicate };
  std::vector<std::thread> writers;
  std::atomic<int> wrong{0}, succeeded{0};
  for (int i = 0; i < kThreads; ++i) {
    writers.emplace_back([&, i] {
      for (int j = 0; j < kEach; ++j) {
        // Keys such as "2-17" are unique across threads, so the only duplicates are those a body
        // inserts on purpose.
        const std::string key = std::to_string(i) + "-" + std::to_string(j);
        // The shift by i makes neighbouring writers differ at the same j: at j = 0, writer 0
        // commits while writer 1 is refused. Of the 180 writes, 45 are meant to commit.
        const auto outcome = static_cast<Outcome>((i + j) % 4);
        const Status s = db_->Run(TxMode::kWrite, [&](Tx& tx) {
          // The insert comes first, so every failing outcome has something to undo. Storing the
          // outcome in n lets the final queries tell rows meant to commit (0) from rows that
          // should be gone.
          tx.Exec("INSERT INTO t (k, n) VALUES (?, ?)", {key, outcome});
          if (outcome == kRefused) return Status("STALE_VERSION", "1");
          if (outcome == kBroken) tx.Exec("INSERT INTO no_such_table VALUES (1)");
          if (outcome == kDuplicate) tx.Exec("INSERT INTO t (k) VALUES (?)", {key});
          return Status::Ok();
        });
        // Counts both kinds of mismatch: a failure that was reported as success and a good write
        // that failed along with others.
        if (s.ok() != (outcome == kCommits)) ++wrong;
        if (s.ok()) ++succeeded;
      }
    });
  }
  for (auto& t : writers) t.join();
  EXPECT_EQ(wrong, 0);
  int64_t committed = -1, others = -1;
  ASSERT_TRUE(db_->Run(TxMode::kRead,
                       [&](Tx& tx) {
                         committed = tx.QueryOne("SELECT COUNT(*) FROM t WHERE n = 0")->Int(0);
                         others = tx.QueryOne("SELECT COUNT(*) FROM t WHERE n <> 0")->Int(0);
                         return Status::Ok();
                       })
                  .ok());
  EXPECT_GT(succeeded, 0);
  // Compares what callers were told with what is stored, so a success reported for a write that
  // was later undone would be caught.
  EXPECT_EQ(committed, succeeded);
  EXPECT_EQ(others, 0);
}

// GetParam() yields one name from kStores, which SetUp hands to TestDatabase and the deadlock test
// compares with "postgres".
INSTANTIATE_TEST_SUITE_P(Stores, DatabaseTest, ::testing::ValuesIn(testing::kStores),
                         testing::StoreName);

}  // namespace
}  // namespace korvalen::server
