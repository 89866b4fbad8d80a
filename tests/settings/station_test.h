// A station of its own for each settings test: the configuration layer's
// program folder is a fresh temporary folder (nothing is ever written beside
// the test binary), the account's data key lies in it too, and every failure
// line of the layer is both kept for the test and written to the day's main
// log in <folder>/logs, as the station program does.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/logfile.h"
#include "pl/dataprotect.h"
#include "qvtest/files.h"
#include "qvtest/temp_dir.h"
#include "settings/stationini.h"

namespace settingstest {

// How a table row reads its key: as text, as an integer or as a switch.
enum class As { Text, Int, On };

inline std::mutex& LogMutex() {
    static std::mutex mutex;
    return mutex;
}

inline std::vector<std::string>& LogLines() {
    static std::vector<std::string> lines;
    return lines;
}

inline void CaptureAndLog(std::string_view line) {
    {
        std::lock_guard<std::mutex> lock(LogMutex());
        LogLines().emplace_back(line);
    }
    WriteLog(line);
}

class StationTest : public ::testing::Test {
  protected:
    explicit StationTest(qvtest::TempDir::Storage storage = qvtest::TempDir::Storage::Default)
        : tmp_(storage) {}

    void SetUp() override {
        cfg::test::SetProgramFolder(tmp_.path());
        pl::SetDataKeyPath(tmp_.Path("account/datakey"));
        SetLogDir(tmp_.Path("logs"));
        {
            std::lock_guard<std::mutex> lock(LogMutex());
            LogLines().clear();
        }
        cfg::SetLogSink(&CaptureAndLog);
    }

    void TearDown() override {
        cfg::SetLogSink(nullptr);
        pl::SetDataKeyPath("");
        cfg::test::SetProgramFolder("");
    }

    std::string IniPath() const { return tmp_.Path("Quorvex.ini"); }
    std::string Ini() const { return qvtest::ReadFile(IniPath()).value_or("<missing>"); }
    bool WriteIni(std::string_view text) const { return qvtest::WriteFile(IniPath(), text); }

    // Copies a file of tests/settings/fixtures to Quorvex.ini.
    bool UseFixture(std::string_view name) const {
        std::optional<std::string> bytes = qvtest::ReadFile(FixturePath(name));
        return bytes && WriteIni(*bytes);
    }
    static std::string FixturePath(std::string_view name) {
        const char* source = std::getenv("QV_SOURCE_DIR");
        return std::string(source != nullptr ? source : ".") + "/tests/settings/fixtures/" +
               std::string(name);
    }

    static std::vector<std::string> Logged() {
        std::lock_guard<std::mutex> lock(LogMutex());
        return LogLines();
    }

    // Every byte the day's log files hold.
    std::string AllLogFiles() const {
        std::string all;
        std::error_code ec;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(
                 tmp_.Path("logs"), std::filesystem::directory_options::none, ec)) {
            if (entry.is_regular_file()) {
                all += qvtest::ReadFile(entry.path().string()).value_or("");
            }
        }
        return all;
    }

    qvtest::TempDir tmp_;
};

}  // namespace settingstest
