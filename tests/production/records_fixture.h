// records_fixture.h - what the production-record tests share: a fresh
// working folder per test (the stores' bare file names land there), the
// program folder and the log folder inside it, a secrets file with dummy
// values beside it, recorded message boxes, a manual clock, and helpers to
// run the real peers (sqlite3, openssl, python3, coreutils) with argument
// vectors.
#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pl/clock.h"
#include "qvtest/file_size_limit.h"
#include "qvtest/programs.h"
#include "qvtest/temp_dir.h"

namespace records {

// Dummy secrets of the right lengths; no file the tests write may hold them.
inline constexpr char kDummyKey[] = "Kq7-dummy#1";        // 11
inline constexpr char kDummyWord[] = "Wd-dummy-word4";    // 14
inline constexpr char kDummySalt[] = "Sa-dummy-salt-16";  // 16

struct Box {
    std::string text;  // CP936
    std::string caption;
    unsigned flags = 0;
};

using qvtest::Child;
using qvtest::ProgramResult;
using qvtest::RunProgram;
using qvtest::Sqlite3;

// The test programs built beside the test binary.
std::string TestProgram(std::string_view name);

// SHA-256 of the bytes in lower-case hex, by sha256sum.
std::string Sha256sum(std::string_view bytes);

// The bytes as SQLite's hex() prints them ("D6D0CEC4").
std::string SqlHex(std::string_view bytes);

using qvtest::FileSizeLimit;

// The fixture of every test here; TearDown forgets the process-wide log,
// cipher and day file, so tests stay independent in one process too.
class RecordsTest : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;

    // The working folder (also the program folder); a path inside it.
    const std::string& Work() const { return work_; }
    std::string Work(std::string_view name) const { return work_ + "/" + std::string(name); }
    std::string IniPath() const { return work_ + "/Quorvex.ini"; }
    std::string SecretsPath() const { return tmp_.Path("secrets/station-secrets.ini"); }
    void WriteSecrets(std::string_view body);  // "[Secrets]\n" is added
    // Today's main log ("" when none).
    std::string MainLog(const char* day = "2024-06-03") const;

    std::vector<Box> Boxes();
    void ClearBoxes();
    // Called on the showing thread before a box returns (to block it).
    void OnBox(std::function<void(const Box&)> hook);

    pl::ManualClock clock_;
    qvtest::TempDir tmp_{qvtest::TempDir::Storage::Memory};

  private:
    std::string work_;
    std::string oldCwd_;
    std::mutex mu_;
    std::vector<Box> boxes_;
    std::function<void(const Box&)> hook_;
};

}  // namespace records
