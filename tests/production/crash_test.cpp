// A killed program loses nothing it acknowledged and leaves whole files: a
// child inserts rows and reports each insert that returned true; the test
// kills it with SIGKILL at random moments and at each step of a file's
// creation, then reads the file with the sqlite3 CLI.
#include <gtest/gtest.h>
#include <unistd.h>

#include <map>
#include <random>
#include <set>

#include "production/sqlitedb.h"
#include "production/uploadstore.h"
#include "qvtest/files.h"
#include "records_fixture.h"

namespace {

class CrashTest : public records::RecordsTest {
  protected:
    // Starts an inserting child; its first DevID is `first`.
    std::unique_ptr<records::Child> StartInserter(long first, int killStep) {
        return std::make_unique<records::Child>(
            std::vector<std::string>{records::TestProgram("production_testprog"), "insert", Work(),
                                     std::to_string(first), std::to_string(killStep)});
    }

    // Every line the child wrote before it died, then its exit.
    void Drain(records::Child& child, std::set<std::string>& acked) {
        while (std::optional<std::string> line = child.ReadLine()) {
            ASSERT_EQ(line->rfind("ack ", 0), 0u) << *line;
            acked.insert(line->substr(4));
        }
        EXPECT_EQ(child.Wait(), 128 + 9);
    }

    // The file is whole, has its table, and holds each acknowledged row once;
    // each killed child may have committed one row it could not report.
    void ExpectWhole(const std::set<std::string>& acked, size_t kills = 1) {
        EXPECT_EQ(records::Sqlite3(kTestRecordDb, "PRAGMA integrity_check"), "ok\n");
        EXPECT_EQ(records::Sqlite3(kTestRecordDb,
                                   "select count(*) from sqlite_master where name='Record'"),
                  "1\n");
        std::map<std::string, int> stored;
        std::string rows = records::Sqlite3(kTestRecordDb, "select DevID from Record");
        for (size_t start = 0, nl; (nl = rows.find('\n', start)) != std::string::npos;
             start = nl + 1) {
            ++stored[rows.substr(start, nl - start)];
        }
        for (const std::string& id : acked) {
            EXPECT_EQ(stored[id], 1) << "acknowledged row " << id;
        }
        EXPECT_LE(stored.size(), acked.size() + kills);
    }
};

TEST_F(CrashTest, KilledDuringCreationLeavesNoFileOrAFileWithItsTable) {
    for (int step = 1; step <= 3; ++step) {
        SCOPED_TRACE(step);
        ::unlink(Work(kTestRecordDb).c_str());
        auto child = StartInserter(step * 1000, step);
        std::set<std::string> acked;
        Drain(*child, acked);
        EXPECT_TRUE(acked.empty());
        if (step < 3) {
            // The name never appears without its table.
            EXPECT_FALSE(qvtest::ReadFile(Work(kTestRecordDb)).has_value());
        } else {
            ExpectWhole(acked);
        }
        // The next program finds a usable file (a leftover is removed).
        SqliteDb db;
        EXPECT_TRUE(db.Insert(kTestRecordDb, "insert into Record(DevID) values(?)", {"after"}));
        ::unlink(Work(kTestRecordDb).c_str());
    }
    EXPECT_TRUE(Boxes().empty());
}

TEST_F(CrashTest, KilledAtRandomMomentsKeepsEveryAcknowledgedRowOnce) {
    const unsigned seed = std::random_device{}();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 rng(seed);
    std::set<std::string> acked;
    size_t kills = 0;
    for (int round = 0; round < 24; ++round) {
        SCOPED_TRACE(round);
        if (round % 8 == 0) {
            // Start over without a file, so some kills land in the creation.
            ::unlink(Work(kTestRecordDb).c_str());
            acked.clear();
            kills = 0;
        }
        auto child = StartInserter(round * 100000L, 0);
        const int wantAcks = std::uniform_int_distribution<int>(0, 12)(rng);
        for (int i = 0; i < wantAcks; ++i) {
            std::optional<std::string> line = child->ReadLine();
            ASSERT_TRUE(line.has_value());
            acked.insert(line->substr(4));
        }
        // The kill lands anywhere in the next insert (or a later one).
        ::usleep(std::uniform_int_distribution<unsigned>(0, 3000)(rng));
        child->Kill(9);
        Drain(*child, acked);
        ++kills;
        if (qvtest::ReadFile(Work(kTestRecordDb)).has_value()) {
            ExpectWhole(acked, kills);
        } else {
            EXPECT_TRUE(acked.empty());
        }
    }
}

TEST_F(CrashTest, UploadBatchCountsOnlyOnceCommitted) {
    for (bool commit : {false, true}) {
        SCOPED_TRACE(commit);
        records::Child child({records::TestProgram("production_testprog"), "batch", Work(), "50",
                              commit ? "1" : "0"});
        EXPECT_EQ(child.ReadLine(), commit ? "committed" : "inserted");
        child.Kill(9);
        EXPECT_EQ(child.Wait(), 128 + 9);
        EXPECT_EQ(records::Sqlite3(kUploadDataDb, "PRAGMA integrity_check"), "ok\n");
        EXPECT_EQ(records::Sqlite3(kUploadDataDb, "select count(*) from UploadData"),
                  commit ? "50\n" : "0\n");
    }
}

}  // namespace
