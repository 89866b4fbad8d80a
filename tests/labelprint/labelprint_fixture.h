// labelprint_fixture.h - what the label tests share: the factory tests'
// program folder (Quorvex.ini, the day's log, secrets, scripted boxes, the
// manual clock at 2025-03-05 10:00 local time), a label library of the
// test's choice copied into that folder, the fake library's event file
// decoded, and a session whose brand-serial dialog, 4G module read and
// label lock answer from a script.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "factory_fixture.h"
#include "production/labelnum.h"
#include "production/labelprint.h"
#include "qvtest/files.h"

namespace labeltest {

// A camera serial; its short ID is 012345678.
inline constexpr char kSerial[] = "ABCD012345678";

// A camera's IMEI as the labels print it.
inline constexpr char kImei[] = "861234567890123";

// 2025-03-05 10:00:00 in Asia/Shanghai (the tests' TZ).
inline const auto kMarch5 = std::chrono::system_clock::from_time_t(1741140000);

class LabelSession : public qvtest::FakeProductionSession {
  public:
    std::string AskBrandSerial() override {
        ++brandAsks;
        return typedSerial;
    }
    int Read4GModuleInfo(Module4GRecord& record) override {
        ++moduleReads;
        if (moduleResult == 0) {
            readIccid.copy(record.iccid, sizeof record.iccid - 1);
            readImei.copy(record.imei, sizeof record.imei - 1);
            readMaker.copy(record.module, sizeof record.module - 1);
        }
        return moduleResult;
    }
    bool HoldsLabelPrintLock() const override { return holdsLock; }

    std::string typedSerial;
    int brandAsks = 0;
    int moduleResult = -1;
    std::string readIccid, readImei, readMaker;
    int moduleReads = 0;
    bool holdsLock = true;
};

struct FakeCall {
    std::string data;
    std::string labelName;
    std::string templatePath;
};

class LabelTest : public factorytest::FactoryTest {
  public:
    // Open to the case tables' set-up functions.
    using factorytest::FactoryTest::server;
    using factorytest::FactoryTest::SetIni;
    using factorytest::FactoryTest::StartServer;
    using records::RecordsTest::Work;

  protected:
    void SetUp() override {
        FactoryTest::SetUp();
        clock_.SetWall(kMarch5);
        ::setenv("LABELPRINT_FAKE_LOG", Work("fake.log").c_str(), 1);
        ::unsetenv("LABELPRINT_FAKE_RESULT");
        ::unsetenv("LABELPRINT_FAKE_HOLD_MS");
        ResetSession();
        SetIni("IPCChecParam", "sDevType", "Wire");
    }
    void TearDown() override {
        ::unsetenv("LABELPRINT_FAKE_LOG");
        ::unsetenv("LABELPRINT_FAKE_RESULT");
        ::unsetenv("LABELPRINT_FAKE_HOLD_MS");
        FactoryTest::TearDown();
    }

  public:
    // A fresh session for the next row of a table.
    void ResetSession() {
        s.fields = SessionFields();
        s.fields.cameraUser = "admin";
        s.label = LabelFields();
        s.statuses.clear();
        s.overlay.clear();
        s.finishFailedCalls = 0;
        s.printAllowed = true;
        s.factoryFlag = false;
        s.factoryText.clear();
        s.typedSerial.clear();
        s.brandAsks = 0;
        s.moduleResult = -1;
        s.readIccid.clear();
        s.readImei.clear();
        s.readMaker.clear();
        s.moduleReads = 0;
        s.holdsLock = true;
        s.fields.iniPath = IniPath();
        s.fields.labelPrintIndex = 1;
        s.fields.deviceTypeIndex = 1;
        s.fields.useExtendUid = 0;
    }

    // The library the station finds beside the program.
    void InstallLibrary(const char* built) {
        std::filesystem::copy_file(built, Work("libVornReport.so"),
                                   std::filesystem::copy_options::overwrite_existing);
    }
    void SetLabel(const std::string& value) { SetIni("LablePrint", "lable1", value); }
    std::string Template(const std::string& raw) const {
        return Work() + "\\ReportTbl\\" + raw + ".fr3";
    }
    // The extended ID the station makes of a serial's last 10 characters.
    std::string ExtendedIdOf(const std::string& serial) {
        qvtest::FakeProductionSession scratch;
        scratch.fields = s.fields;
        scratch.fields.useExtendUid = 1;
        return MakeExtendedId(scratch, serial.substr(serial.size() - 10));
    }

    std::vector<std::string> Events() const {
        std::vector<std::string> lines;
        const std::string text = qvtest::ReadFile(Work("fake.log")).value_or("");
        size_t start = 0;
        while (start < text.size()) {
            const size_t end = text.find('\n', start);
            lines.push_back(text.substr(start, end - start));
            start = end + 1;
        }
        return lines;
    }
    int Count(const std::string& event) const {
        int n = 0;
        for (const std::string& line : Events()) {
            n += line == event ? 1 : 0;
        }
        return n;
    }
    std::vector<FakeCall> Prints() const {
        std::vector<FakeCall> calls;
        for (const std::string& line : Events()) {
            if (line.rfind("print ", 0) != 0) {
                continue;
            }
            std::vector<std::string> parts;
            size_t start = 6;
            while (start <= line.size()) {
                const size_t end = line.find(' ', start);
                parts.push_back(Unhex(line.substr(start, end - start)));
                if (end == std::string::npos) {
                    break;
                }
                start = end + 1;
            }
            if (parts.size() == 3) {
                calls.push_back({parts[0], parts[1], parts[2]});
            }
        }
        return calls;
    }
    static std::string Unhex(const std::string& field) {
        std::string out;
        for (size_t i = 1; i + 1 < field.size(); i += 2) {
            out += static_cast<char>(std::stoi(field.substr(i, 2), nullptr, 16));
        }
        return out;
    }
    bool LogHas(const std::string& text) {
        return MainLog("2025-03-05").find(text) != std::string::npos;
    }
    bool StatusHas(const std::string& text) const {
        for (const std::string& line : s.statuses) {
            if (line == text) {
                return true;
            }
        }
        return false;
    }

    LabelSession s;
};

}  // namespace labeltest
