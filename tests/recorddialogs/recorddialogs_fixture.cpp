// The record dialogs' test fixture (recorddialogs_fixture.h).
#include "recorddialogs_fixture.h"

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <ctime>

#include "common/logfile.h"
#include "pl/codepage.h"
#include "pl/path.h"
#include "pl/secrets.h"
#include "pl/ui/controls.h"
#include "production/idbelongexport.h"
#include "production/sqlitedb.h"
#include "qvtest/files.h"
#include "qvtest/programs.h"
#include "settings/stationini.h"

namespace recorddialogs {

namespace {

// 2025-03-05 10:00:00 in Asia/Shanghai.
std::chrono::system_clock::time_point TestWall() {
    // 1741140000 is 02:00:00 UTC on that day, and Shanghai is eight hours ahead. File names such
    // as "20250305_100000" in the tests depend on this value.
    return std::chrono::system_clock::from_time_t(1741140000);
}

std::string SourceFile(std::string_view name) {
    const char* dir = std::getenv("QV_SOURCE_DIR");
    return std::string(dir != nullptr ? dir : ".") + "/tests/recorddialogs/" + std::string(name);
}

}  // namespace

std::string Utf8(std::string_view gbk) {
    return pl::cp::ToUtf8(gbk).bytes();
}

// Has a Python script print the workbook as text and parses that. The first line lists the sheet
// names separated by commas; each later line is a cell name, a type and a value separated by tabs.
// If the script fails, the test is marked as failed and the book comes back without ok being set.
Workbook ReadWorkbook(const std::string& path) {
    Workbook book;
    const qvtest::ProgramResult r =
        qvtest::RunProgram({"python3", SourceFile("xlsx_cells.py"), path});
    if (r.status != 0) {
        ADD_FAILURE() << "the workbook cannot be read: " << r.err;
        return book;
    }
    size_t start = 0;
    bool first = true;
    while (start < r.out.size()) {
        size_t end = r.out.find('\n', start);
        if (end == std::string::npos) {
            // A last line without a newline runs to the end of the output.
            end = r.out.size();
        }
        const std::string line = r.out.substr(start, end - start);
        start = end + 1;
        if (first) {
            first = false;
            // The bound includes the line's length, so an empty part at the end still counts as a
            // name. For "DSO_DX" the name ends at 6, a becomes 7 and the loop stops.
            for (size_t a = 0; a <= line.size();) {
                size_t b = line.find(',', a);
                b = b == std::string::npos ? line.size() : b;
                book.sheets.push_back(line.substr(a, b - a));
                a = b + 1;
            }
            continue;
        }
        // For "A2", "s" and "2123456789" the tabs are at 2 and 4. Only the first two tabs split
        // the line, so a value may itself contain tabs.
        const size_t t1 = line.find('\t');
        const size_t t2 = line.find('\t', t1 + 1);
        book.cells[line.substr(0, t1)] = {line.substr(t1 + 1, t2 - t1 - 1), line.substr(t2 + 1)};
    }
    book.ok = true;
    return book;
}

namespace {

// "7.4" of "LibreOffice 7.4.7.2 40(Build:2)", or "" when it cannot tell.
std::string LibreOfficeVersion() {
    const qvtest::ProgramResult r = qvtest::RunProgram({"soffice", "--version"});
    const std::string prefix = "LibreOffice ";
    const size_t at = r.out.find(prefix);
    if (r.status != 0 || at == std::string::npos) {
        return {};
    }
    const size_t major = at + prefix.size();
    const size_t dot = r.out.find('.', major);
    // In the sample line the version starts at 12, its first dot is at 13 and the next character
    // that is no digit is at 15, which gives the three characters "7.4". Without a dot, or with
    // nothing after the digits, the result is empty.
    const size_t end =
        dot == std::string::npos ? dot : r.out.find_first_not_of("0123456789", dot + 1);
    return end == std::string::npos ? std::string() : r.out.substr(major, end - major);
}

// A new profile that records this version as the last one started: on the
// first start of a version LibreOffice runs its graphics render tests,
// half a minute of a busy machine's time, and a start with --convert-to
// never records the version, so every start would run them again.
void SeedLibreOfficeProfile(const std::string& scratch) {
    // Being static, the version is asked for once per process, which saves starting the program
    // again for later conversions.
    static const std::string version = LibreOfficeVersion();
    if (version.empty()) {
        return;
    }
    // mkdir makes one level at a time, so the parents come first. Its result is not checked
    // because the folders may already exist; a folder that is really missing shows up when the
    // file below is written.
    for (const std::string& dir : {scratch, scratch + "/profile", scratch + "/profile/user"}) {
        ::mkdir(dir.c_str(), 0700);
    }
    EXPECT_TRUE(qvtest::WriteFile(
        scratch + "/profile/user/registrymodifications.xcu",
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<oor:items xmlns:oor=\"http://openoffice.org/2001/registry\" "
        "xmlns:xs=\"http://www.w3.org/2001/XMLSchema\" "
        "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">\n"
        "<item oor:path=\"/org.openoffice.Setup/Product\"><prop oor:name=\"ooSetupLastVersion\" "
        "oor:op=\"fuse\"><value>" +
            version + "</value></prop></item>\n</oor:items>\n"));
}

}  // namespace

std::string LibreOfficeCsv(const std::string& path, const std::string& scratch) {
    // Each run gets its own profile: ctest runs tests in parallel. A start
    // that builds the profile may stay silent for long on a busy machine, so
    // no silence limit applies (the test's time-out does).
    SeedLibreOfficeProfile(scratch);
    qvtest::Child soffice({"soffice", "-env:UserInstallation=file://" + scratch + "/profile",
                           "--headless", "--convert-to", "csv:Text - txt - csv (StarCalc):44,34,76",
                           "--outdir", scratch + "/csv", path});
    std::string out;
    // Reads the output to its end before waiting. This keeps a full pipe from blocking the program
    // and gives the failure message its text.
    while (std::optional<std::string> line = soffice.ReadLine()) {
        out += *line + "\n";
    }
    if (soffice.Wait() != 0) {
        ADD_FAILURE() << "soffice: " << out;
        return {};
    }
    // The converter names its result after the input: "all.xlsx" becomes "all.csv" in the output
    // folder. If that file is missing, an empty string is returned.
    std::string name = path.substr(path.rfind('/') + 1);
    name = name.substr(0, name.rfind('.')) + ".csv";
    return qvtest::ReadFile(scratch + "/csv/" + name).value_or("");
}

// Moves the process into the temporary folder and points the program folder, logs and secrets
// there, so that a test works on its own files. The secrets folder must exist before WriteSecrets
// runs. The old working folder is stored before the change, and TearDown goes back to it.
void RecordDialogsTest::SetUp() {
    UiTest::SetUp();
    Clock().SetWall(TestWall());
    char cwd[PATH_MAX] = {};
    ASSERT_NE(::getcwd(cwd, sizeof cwd), nullptr);
    oldCwd_ = cwd;
    ASSERT_EQ(::chdir(tmp_.path().c_str()), 0);
    pl::test::SetModuleFileName(tmp_.Path("Quorvex"));
    cfg::test::SetProgramFolder(tmp_.path());
    SetLogDir(tmp_.Path("logs"));
    ASSERT_EQ(::mkdir(tmp_.Path("secrets").c_str(), 0700), 0);
    pl::SetSecretsFilePath(tmp_.Path("secrets/station-secrets.ini"));
    WriteSecrets(std::string("CheckCodeSalt=") + kDummySalt + "\n");
}

void RecordDialogsTest::TearDown() {
    qvproduction::test::ResetIdBelongExport();
    pl::SetSecretsFilePath("");
    cfg::test::SetProgramFolder("");
    pl::test::SetModuleFileName("");
    // Empty when SetUp stopped before it had read the working folder; then there is nothing to go
    // back to.
    if (!oldCwd_.empty()) {
        EXPECT_EQ(::chdir(oldCwd_.c_str()), 0);
    }
    UiTest::TearDown();
}

std::string RecordDialogsTest::Logs() const {
    return qvtest::AllFilesBelow(tmp_.Path("logs"));
}

// Replaces the whole file, so a body without the salt also removes the entry that SetUp wrote.
void RecordDialogsTest::WriteSecrets(std::string_view body) {
    const std::string path = tmp_.Path("secrets/station-secrets.ini");
    ASSERT_TRUE(qvtest::WriteFile(path, "[Secrets]\n" + std::string(body)));
    ::chmod(path.c_str(), 0600);
}

// A failed insert ends this function and marks the test as failed, but the calling test goes on,
// as ASSERT macros return from the current function only.
void RecordDialogsTest::AddTestRows(const std::vector<TestRow>& rows) {
    for (const TestRow& r : rows) {
        SqliteDb db;
        ASSERT_TRUE(db.Insert(kTestRecordDb,
                              "insert into Record(DevType,DevModel,WireMAC,WirelessMAC,"
                              "FirmwareVersion,DevID,Extend_ID,TestResult,TestTime) "
                              "values(?,?,?,?,?,?,?,?,?)",
                              {r.devType, r.devModel, r.wireMac, r.wirelessMac, r.firmware, r.devId,
                               r.extendId, r.result, r.testTime}));
    }
}

void RecordDialogsTest::AddOwnerRows(const std::vector<OwnerRow>& rows) {
    for (const OwnerRow& r : rows) {
        SqliteDb db;
        SqlValues values = {r.makerName, r.makerCode, r.dealerName, r.dealerCode,
                            r.deviceId,  r.model,     r.pid,        r.createTime};
        // Without a state the three upload columns are left out of the insert. A row's upload time
        // and error text are then ignored, even if they were set. With a state, the values added
        // must keep the order of the column list.
        if (r.state) {
            values.insert(values.end(), {*r.state, r.uploadTime, r.errorDesc});
            ASSERT_TRUE(db.Insert(kIdBelongDb,
                                  "insert into Record(MakerName,MakerCode,DealerName,DealerCode,"
                                  "DeviceID,DeviceModel,PID,CreateTime,UploadState,UploadTime,"
                                  "UploadErrorDesc) values(?,?,?,?,?,?,?,?,?,?,?)",
                                  values));
        } else {
            ASSERT_TRUE(db.Insert(kIdBelongDb,
                                  "insert into Record(MakerName,MakerCode,DealerName,DealerCode,"
                                  "DeviceID,DeviceModel,PID,CreateTime) values(?,?,?,?,?,?,?,?)",
                                  values));
        }
    }
}

// Takes the text apart at fixed positions, so it must have the form "2025-03-05 10:00:00" with
// leading zeros: the month starts at 5, the day at 8, the hour at 11, the minute at 14 and the
// second at 17. The remaining fields of the time stay zero.
void RecordDialogsTest::SetPicker(pl::ui::Hwnd dlg, int dateId, int timeId, std::string_view when) {
    pl::SYSTEMTIME t{};
    t.wYear = static_cast<pl::WORD>(std::atoi(std::string(when.substr(0, 4)).c_str()));
    t.wMonth = static_cast<pl::WORD>(std::atoi(std::string(when.substr(5, 2)).c_str()));
    t.wDay = static_cast<pl::WORD>(std::atoi(std::string(when.substr(8, 2)).c_str()));
    t.wHour = static_cast<pl::WORD>(std::atoi(std::string(when.substr(11, 2)).c_str()));
    t.wMinute = static_cast<pl::WORD>(std::atoi(std::string(when.substr(14, 2)).c_str()));
    t.wSecond = static_cast<pl::WORD>(std::atoi(std::string(when.substr(17, 2)).c_str()));
    // Both controls get the full date and time, although one stands for the day and the other for
    // the time of day.
    pl::ui::DateTimeCtrl(pl::ui::GetDlgItem(dlg, dateId)).SetTime(t);
    pl::ui::DateTimeCtrl(pl::ui::GetDlgItem(dlg, timeId)).SetTime(t);
}

}  // namespace recorddialogs
