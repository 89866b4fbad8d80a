// SqliteDb::Insert against the raw SQLite C API doing the same work: open
// the existing file, prepare, bind nine texts, step, finalize, close. The
// wrapper adds the database lock, the existence check and the busy
// time-out; a hidden cost (the creation path running every time, say)
// would show as a gap between the two.
//
// The file lies in /dev/shm when there is one, where fsync costs nothing,
// so the figures compare the work of the code rather than of a disk.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "production/sqlitedb.h"

namespace {

constexpr char kInsert[] =
    "insert into Record(DevType,DevModel,WireMAC,WirelessMAC,FirmwareVersion,DevID,Extend_ID,"
    "TestResult,TestTime) values(?,?,?,?,?,?,?,?,?)";

const SqlValues kRow = {
    "Wire_Dev",     "T9M-2", "00:11:22:33:44:55", "66:77:88:99:AA:BB",  "V5.1.0",
    "VN0012345678", "",      "success",           "2024-06-03 09:00:00"};

// A fresh folder made the working folder, with the file and its table in it.
class Workspace {
  public:
    Workspace() {
        std::string pattern =
            std::string(::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp") + "/qvbench-XXXXXX";
        if (::mkdtemp(pattern.data()) == nullptr || ::chdir(pattern.c_str()) != 0) {
            std::perror("bench workspace");
            std::abort();
        }
        folder_ = pattern;
        SqliteDb db;
        if (!db.Insert(kTestRecordDb, kInsert, kRow)) {
            std::abort();
        }
    }
    ~Workspace() {
        if (::chdir("/") == 0) {
            std::error_code ec;
            std::filesystem::remove_all(folder_, ec);
        }
    }

  private:
    std::string folder_;
};

void BM_SqliteDbInsert(benchmark::State& state) {
    Workspace ws;
    for (auto _ : state) {
        SqliteDb db;
        if (!db.Insert(kTestRecordDb, kInsert, kRow)) {
            state.SkipWithError("insert failed");
            break;
        }
    }
}
BENCHMARK(BM_SqliteDbInsert);

void BM_RawSqliteInsert(benchmark::State& state) {
    Workspace ws;
    for (auto _ : state) {
        sqlite3* db = nullptr;
        sqlite3_stmt* stmt = nullptr;
        bool ok =
            sqlite3_open_v2(kTestRecordDb, &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK &&
            sqlite3_prepare_v2(db, kInsert, -1, &stmt, nullptr) == SQLITE_OK;
        for (size_t i = 0; ok && i < kRow.size(); ++i) {
            ok = sqlite3_bind_text64(stmt, static_cast<int>(i + 1), kRow[i].data(), kRow[i].size(),
                                     SQLITE_TRANSIENT, SQLITE_UTF8) == SQLITE_OK;
        }
        ok = ok && sqlite3_step(stmt) == SQLITE_DONE;
        sqlite3_finalize(stmt);
        sqlite3_close_v2(db);
        if (!ok) {
            state.SkipWithError("insert failed");
            break;
        }
    }
}
BENCHMARK(BM_RawSqliteInsert);

}  // namespace
