// Where the four sessions' threads meet in the records: the database lock
// (never held while a box is open), the serial-number log's whole lines and
// the collect log's once-per-ID rule.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <future>
#include <set>
#include <thread>

#include "common/base64.h"
#include "pl/cipher.h"
#include "pl/profile.h"
#include "production/idcollect.h"
#include "production/snlog.h"
#include "production/sqlitedb.h"
#include "qvtest/files.h"
#include "records_fixture.h"

namespace {

// Several threads work on the same database or log at once, and the result is judged after they
// have been joined. Database and collect-log threads build a new SqliteDb or IdCollect for each
// piece of work, as separate sessions would, whereas the serial-number threads share the one
// SnLog. The checks look for lost, doubled or mixed entries by giving the entries predictable,
// distinct texts. The first test instead holds a message box open and sees whether other database
// work still gets through.
constexpr char kInsert[] = "insert into Record(DevID,TestResult) values(?,?)";

class RecordsThreadsTest : public records::RecordsTest {};

// A failure box used to keep the database lock until the operator closed
// it; the GUI thread serving the box could then wait for the lock forever.
TEST_F(RecordsThreadsTest, OpenFailureBoxDoesNotHoldTheDatabaseLock) {
    // A valid database without a Record table makes the insert fail and brings up the box.
    records::Sqlite3(Work("Tableless.db"), "create table other(x)");
    SqliteDb setup;
    ASSERT_TRUE(setup.Insert(kTestRecordDb, kInsert, {"A", "success"}));
    // shown tells the test that the box is up, and closed lets the box return. A promise can be
    // set only once, so a second box would make the hook throw.
    std::promise<void> shown, closed;
    std::shared_future<void> closedFuture = closed.get_future().share();
    OnBox([&](const records::Box&) {
        shown.set_value();
        closedFuture.wait();  // the operator has not answered yet
    });
    std::thread failing([] {
        SqliteDb db;
        EXPECT_FALSE(db.Insert("Tableless.db", kInsert, {"B", "fail"}));
    });
    shown.get_future().wait();
    auto other = std::async(std::launch::async, [] {
        // rows is filled before C is inserted, so it holds A alone; && keeps that order.
        std::vector<SqlRow> rows;
        SqliteDb db;
        return db.QueryRows(kTestRecordDb, "select DevID from Record", {}, rows) &&
               db.Insert(kTestRecordDb, kInsert, {"C", "success"}) && rows.size() == 1;
    });
    // A guard, not a pause: with the lock held the work would never end.
    const bool doneWhileOpen =
        other.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
    // The wait's result is kept and checked only at the end. Returning early would leave the box
    // blocked and destroy a thread that is still joinable, which ends the process.
    closed.set_value();
    failing.join();
    EXPECT_TRUE(other.get());
    EXPECT_TRUE(doneWhileOpen);
}

TEST_F(RecordsThreadsTest, FourSessionsInsertAndQueryWithoutBusyFailures) {
    constexpr int kThreads = 4;
    constexpr int kRows = 200;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t] {
            for (int i = 0; i < kRows; ++i) {
                SqliteDb db;
                // A failed ASSERT leaves only this thread's lambda; its missing rows then show in
                // the final count.
                ASSERT_TRUE(
                    db.Insert(kTestRecordDb, kInsert, {std::to_string(t * kRows + i), "success"}));
                if (i % 10 == 0) {
                    std::string text;
                    ASSERT_TRUE(
                        db.Query(kTestRecordDb, "select count(*) as num from Record", {}, text));
                }
            }
        });
    }
    for (std::thread& t : threads) {
        t.join();
    }
    // t * 200 + i runs from 0 to 799 without repeats, so any lost insert brings the count below
    // 800.
    EXPECT_EQ(records::Sqlite3(kTestRecordDb, "select count(distinct DevID) from Record"), "800\n");
    EXPECT_TRUE(Boxes().empty());
}

TEST_F(RecordsThreadsTest, SerialNumberLinesFromFourThreadsStayWhole) {
    constexpr int kThreads = 4;
    constexpr int kLines = 500;
    // Fetched before the threads start, so they compete over writing lines and not over creating
    // the log.
    SnLog* log = SnLog::GetInstance(Work("log"));
    ASSERT_NE(log, nullptr);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t, log] {
            for (int i = 0; i < kLines; ++i) {
                EXPECT_EQ(log->WriteLine("ZE" + std::to_string(t) + "-" + std::to_string(i)),
                          kRecordOk);
            }
        });
    }
    for (std::thread& t : threads) {
        t.join();
    }
    const std::string text = qvtest::ReadFile(Work("log/snlog_20240603.txt")).value_or("");
    unsigned char key[pl::kSha256Size];
    ASSERT_TRUE(pl::Sha256(records::kDummyKey, key));
    auto cipher = pl::Aes256Cbc::Create();
    ASSERT_NE(cipher, nullptr);
    std::set<std::string> seen;
    // For a missing file, npos + 2 wraps to 1. The loop then finds nothing, and comparing start
    // with the size 0 fails.
    size_t start = text.find("\r\n") + 2;  // after the digest line
    for (size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2) {
        std::string plain;
        // The key array is passed twice because the IV is its first 16 bytes. Pieces of two mixed
        // lines would fail here or give a text that was never written.
        ASSERT_TRUE(cipher->Decrypt(key, key, Base64Decode(text.substr(start, end - start)), plain))
            << "line " << seen.size();
        seen.insert(plain);
    }
    // Equal only if the file ends right after a CR LF, with no unfinished line behind it.
    EXPECT_EQ(start, text.size());
    EXPECT_EQ(seen.size(), static_cast<size_t>(kThreads * kLines));
}

TEST_F(RecordsThreadsTest, FourWindowsWriteEachShortIdOnce) {
    ASSERT_TRUE(pl::WriteProfileString(IniPath(), "IDCollect", "collectNum", "1"));
    ASSERT_TRUE(pl::WriteProfileString(IniPath(), "IDCollect", "collect1", "T9M-2"));
    ASSERT_TRUE(pl::WriteProfileString(IniPath(), "IDCollect", "idLogName1", "Group"));
    std::vector<std::thread> threads;
    // All four threads write the same 50 IDs, so 200 calls may leave only 50 lines.
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([this] {
            for (int i = 0; i < 50; ++i) {
                // A new object for each call means that no memory kept inside one object can be
                // what prevents the repeats.
                IdCollect collect(Work());
                EXPECT_EQ(collect.WriteIdLog("T9M-2", "ABCDX" + std::to_string(100000000 + i)),
                          kRecordOk);
            }
        });
    }
    for (std::thread& t : threads) {
        t.join();
    }
    const std::string text = qvtest::ReadFile(Work("CollectId/Group-2024-06-03.log")).value_or("");
    // A multiset keeps repeats, so an ID written twice raises both the size and its own count.
    std::multiset<std::string> lines;
    for (size_t start = 0, end; (end = text.find("\r\n", start)) != std::string::npos;
         start = end + 2) {
        lines.insert(text.substr(start, end - start));
    }
    EXPECT_EQ(lines.size(), 50u);
    for (int i = 0; i < 50; ++i) {
        // In ABCDX100000000 the fifth character is not zero, so the short ID is the last ten
        // characters, X100000000.
        EXPECT_EQ(lines.count("X" + std::to_string(100000000 + i) + " | T9M-2"), 1u) << i;
    }
}

}  // namespace
