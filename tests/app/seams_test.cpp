// What the start-up hands the rest of the program: the camera login the
// settings step leaves behind (on the wire, never in a log), the device
// manager a test installs, the main window's legacy valid-area members, the
// record-window openers, and NewTestMessage with the message table.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "camsim/camera.h"
#include "common/camerarequest.h"
#include "common/devmnger.h"
#include "common/httpauth.h"
#include "common/logfile.h"
#include "common/ui/newtestmessage.h"
#include "common/windowmessages.h"
#include "legacy/quorvexlegacy.h"
#include "pl/path.h"
#include "pl/profile.h"
#include "pl/test/uitest.h"
#include "pl/ui/msg.h"
#include "qvtest/devfakes.h"
#include "qvtest/files.h"
#include "qvtest/gbk.h"
#include "qvtest/recordwindows_fake.h"
#include "qvtest/temp_dir.h"
#include "settings/camerapassword.h"
#include "settings/stationini.h"
#include "settings/windowsignals.h"
#include "startup/quorvexapp.h"

namespace {

namespace fs = std::filesystem;

// A station folder of its own: Quorvex.ini and the logs lie in it.
class StationUiTest : public pl::test::UiTest {
  protected:
    // The base SetUp runs first, and the steps after it change settings that TearDown puts back.
    // The log folder is set to the same path that Logs() reads, so what a test finds there was
    // written for this fixture's own temporary folder.
    void SetUp() override {
        UiTest::SetUp();
        UseRealClock();
        pl::test::SetModuleFileName(tmp_.Path("Quorvex"));
        SetLogDir(pl::FromNativePath(tmp_.Path("Pelmora_log")));
        // The tuning belongs to the whole process, so it is saved before a test can change it. A
        // test that needs other values starts from savedTuning_ and leaves the restoring to
        // TearDown.
        qvcommon::CameraHttpTuning tuning = qvcommon::GetCameraHttpTuning();
        savedTuning_ = tuning;
    }
    // Undoes the process-wide settings while tmp_ still exists, and leaves the base class for
    // last, the reverse of SetUp. Without this, a test's shorter time budgets or the module name
    // in a deleted folder would carry over into the next test.
    void TearDown() override {
        qvcommon::SetCameraHttpTuning(savedTuning_);
        SetHttpAuthorization(nullptr);
        pl::test::SetModuleFileName("");
        UiTest::TearDown();
    }
    std::string IniPath() const { return tmp_.Path("Quorvex.ini"); }
    // Searches everything below the log folder, so a test can look for a message without knowing
    // which log file holds it.
    std::string Logs() const { return qvtest::AllFilesBelow(tmp_.Path("Pelmora_log")); }

    qvtest::TempDir tmp_;
    qvcommon::CameraHttpTuning savedTuning_;
};

// --- the main window's legacy members ----------------------------------------------------------

class LegacyWindow : public CQuorvexLegacy {
  public:
    // Puts the address straight into the session behind the window, so a test needs no settings
    // step and no ini file to point the window at a simulated camera.
    void SetDevice(std::string ip, std::string port) {
        Flow().Session().SetDeviceAddress(ip, port);
    }
};

// Keeps the arguments of each call as one triple, so a test can check both how often the grid was
// told and with which numbers.
class RecordingGrid : public IValidAreaTarget {
  public:
    void SetValidArea(int x, int y, int radius) override { calls.push_back({x, y, radius}); }
    std::vector<std::array<int, 3>> calls;
};

// The camera listens on loopback with a usable resource, but the window is never told its address.
// The fetch must give -1 and log that code, and the camera's empty request log shows that nothing
// was sent.
TEST_F(StationUiTest, LegacyValidAreaWithoutAddressOpensNoConnection) {
    camsim::Camera camera;
    ASSERT_EQ(camera.Start("127.0.0.1"), 0);
    camera.AddJsonResource("/netsdk/image/videomode", "{}");
    LegacyWindow window;
    ValidAreaCircle fetched;
    EXPECT_EQ(window.GetValidAreaParams(&fetched), -1);
    EXPECT_NE(Logs().find("有效区域参数接口返回失败（错误码: -1）"), std::string::npos);
    EXPECT_EQ(camera.Log().Count(), 0u);

    RecordingGrid grid;
    window.SetValidAreaTarget(&grid);
    // The circle has four values, while the target takes three whole numbers. So {12, 34, 56, 0.5}
    // arrives as 12, 34, 56, and the fourth value never reaches the grid.
    EXPECT_EQ(window.ShowValidAreaOnGrid({12, 34, 56, 0.5}), 0);
    ASSERT_EQ(grid.calls.size(), 1u);
    EXPECT_EQ(grid.calls[0], (std::array<int, 3>{12, 34, 56}));
}

// Each case runs against a camera and a window of its own, so neither a request count nor an
// applied circle carries over. The log folder is shared by the cases, so the logged texts have to
// differ from each other to prove anything.
TEST_F(StationUiTest, LegacyValidAreaReadsTheCameraReply) {
    qvcommon::CameraHttpTuning tuning = savedTuning_;
    // Bounds connecting, sending and receiving at 1000 ms each, so a stalled exchange fails soon.
    // The other tuning fields keep their saved values.
    tuning.budgets.connectMs = tuning.budgets.sendMs = tuning.budgets.receiveMs = 1000;
    qvcommon::SetCameraHttpTuning(tuning);
    struct Case {
        const char* name;
        camsim::Reply reply;
        int result;
        ValidAreaCircle applied;
        const char* logged;
    };
    // The first row mixes the letter case of its keys and still has to yield 960, 540, 500. A
    // missing or empty FixParam counts as success with a default circle, a body that is not JSON
    // gives -1 even with status 200, and a refused login gives its HTTP status, 401.
    const Case cases[] = {
        {"FixParam element 0",
         camsim::Reply::Json(
             R"({"fixparam":[{"centercoordinatex":960,"CenterCoordinateY":540,"Radius":500}]})"),
         0,
         {960, 540, 500, 0},
         nullptr},
        {"no FixParam", camsim::Reply::Json(R"({"Other":1})"), 0, {}, nullptr},
        {"empty FixParam", camsim::Reply::Json(R"({"FixParam":[]})"), 0, {}, nullptr},
        {"not JSON",
         camsim::Reply::Text(200, "<html>"),
         -1,
         {},
         "未能获得设备有效区域数据，请检查网络后重试"},
        {"wrong login",
         camsim::Reply::Text(401, ""),
         401,
         {},
         "用户名或密码错误，尝试修改为默认后重试"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        camsim::Camera camera;
        ASSERT_EQ(camera.Start("127.0.0.1"), 0);
        camera.AddRoute(camsim::Route::Scripted("GET", "/netsdk/image/videomode", {c.reply}));
        LegacyWindow window;
        window.SetDevice("127.0.0.1", camera.PortText());
        ValidAreaCircle fetched;
        EXPECT_EQ(window.GetValidAreaParams(&fetched), c.result);
        // The check goes to the circle the window keeps, not to the one passed in, because the
        // fetch also has to store what it read. The window is new, so a default circle in the
        // failing rows shows that nothing was applied.
        const ValidAreaCircle& applied = window.AppliedValidArea();
        EXPECT_EQ(applied.x, c.applied.x);
        EXPECT_EQ(applied.y, c.applied.y);
        EXPECT_EQ(applied.radius, c.applied.radius);
        if (c.logged != nullptr) {
            EXPECT_NE(Logs().find(c.logged), std::string::npos);
        }
        // Exactly one request per case: even the 401 reply is not followed by a second try.
        EXPECT_EQ(camera.Log().Count(), 1u);
    }
}

// --- the record windows -------------------------------------------------------------------------

TEST(RecordWindows, FakeRecordsWhileInstalledAndUnavailableOnesOpenNothing) {
    {
        // The fake takes the place of the real openers for as long as it lives, so the inner block
        // sets how long it is installed. After the block the same accessor leads to openers that
        // answer IDCANCEL.
        qvtest::FakeRecordWindows fake;
        fake.answer = pl::IDOK;
        EXPECT_EQ(GetRecordWindows().OpenIdBelongDataExport(nullptr), pl::IDOK);
        EXPECT_EQ(GetRecordWindows().OpenQueryIdBelongUpload(nullptr), pl::IDOK);
        ASSERT_EQ(fake.calls.size(), 2u);
        EXPECT_EQ(fake.calls[0].window, "IdBelongDataExport");
        EXPECT_EQ(fake.calls[1].window, "QueryIdBelongUpload");
    }
    EXPECT_EQ(GetRecordWindows().OpenTestDataExport(nullptr), pl::IDCANCEL);
}

// --- the device manager a test installs ------------------------------------------------------

TEST(DevMngerSeam, InstalledManagersNestAndThePreviousComesBack) {
    qvtest::TempDir tmp;
    pl::test::SetModuleFileName(tmp.Path("Quorvex"));
    // Taken before any install, so the last comparison can show that the very same object is back,
    // not merely some other manager.
    CDevMnger* program = &CDevMnger::GetInstance();
    devtest::FakeClient client;
    CDevMnger outer(DevMngerDeps{&client}), inner(DevMngerDeps{&client});
    {
        // The managers are declared outside these blocks, so they outlive their installation.
        // Ending the inner block must bring back outer, not the program's own manager, which
        // returns only when the outer block ends.
        CDevMnger::ScopedTestInstance installOuter(outer);
        EXPECT_EQ(&CDevMnger::GetInstance(), &outer);
        {
            CDevMnger::ScopedTestInstance installInner(inner);
            EXPECT_EQ(&CDevMnger::GetInstance(), &inner);
        }
        EXPECT_EQ(&CDevMnger::GetInstance(), &outer);
    }
    EXPECT_EQ(&CDevMnger::GetInstance(), program);
    program->StartIdBelongUpload();  // nothing runs yet
    pl::test::SetModuleFileName("");
}

// --- NewTestMessage and the message table --------------------------------------------------------

TEST(NewTestMessage, NameIsTheStartSecondAsSigned32Bits) {
    // The seconds are cut to 32 bits and read as signed: 0x80000005 is 2147483653, and taking away
    // 4294967296 leaves -2147483643.
    const struct {
        std::int64_t seconds;
        const char* name;
    } cases[] = {
        {1700000000, "KDR_NEW_TEST_1700000000"},
        {0x80000005LL, "KDR_NEW_TEST_-2147483643"},
        {0, "KDR_NEW_TEST_0"},
        {0x100000007LL, "KDR_NEW_TEST_7"},  // the low 32 bits only
    };
    for (const auto& c : cases) {
        EXPECT_EQ(NewTestMessageName(c.seconds), c.name);
    }
}

using NewTestMessageUi = pl::test::UiTest;

TEST_F(NewTestMessageUi, RegisteredOnceFromTheStartSecond) {
    Clock().SetWall(std::chrono::system_clock::from_time_t(1700000000));
    // Zero stands for "not registered yet". This holds only while nothing has registered the
    // message before this point.
    EXPECT_EQ(GetNewTestMessage(), 0u);
    const pl::UINT id = RegisterNewTestMessage();
    // Registering the same text again gives the same number, which shows that the name was built
    // from the wall clock set above. Registered window messages start at 0xC000, clear of the
    // fixed numbers in the table below.
    EXPECT_EQ(id, pl::ui::RegisterWindowMessage("KDR_NEW_TEST_1700000000"));
    EXPECT_GE(id, 0xC000u);
    // One second later the name would be a different one, so an equal id shows that the clock is
    // not read into a new name.
    Clock().SetWall(std::chrono::system_clock::from_time_t(1700000001));
    EXPECT_EQ(RegisterNewTestMessage(), id) << "taken once per process";
    EXPECT_EQ(GetNewTestMessage(), id);
}

// Each number is given twice, as a decimal offset from 0x400 and as the full hex value, so a slip
// in either column fails. For example, 110 is 0x6E, which makes 0x46E.
TEST(WindowMessages, NumbersAreTheStationsTable) {
    const struct {
        pl::UINT message;
        pl::UINT offset;
        pl::UINT value;
    } table[] = {
        {WM_ADD_SERVER_ENTRY, 110, 0x46E},  {WM_SHOW_BATTERY_TEXT, 111, 0x46F},
        {WM_VALID_AREA_CIRCLE, 240, 0x4F0}, {WM_RELOAD_TEST_CONFIG, 260, 0x504},
        {WM_CELL_FULLSCREEN, 380, 0x57C},   {WM_OEM_PARAM_CLOSED, 440, 0x5B8},
        {WM_RELAYOUT, 480, 0x5E0},          {WM_PREVIEW_REFRESH, 600, 0x658},
        {WM_PTZ_PARAM_CLOSED, 910, 0x78E},  {WM_CELL_RESTORE, 920, 0x798},
        {WM_VOICE_DLG_CLOSED, 930, 0x7A2},
    };
    for (const auto& row : table) {
        EXPECT_EQ(row.message, 0x400u + row.offset);
        EXPECT_EQ(row.message, row.value);
    }
    VideoSizeInfo size;
    size.SetSize(1920, 1080);
    // Reads the structure as 32-bit words to pin its layout: the width at byte 8, the height at
    // byte 12, and zero in the other six words checked. Moving or inserting a field breaks this
    // even if SetSize still works.
    const auto* words = reinterpret_cast<const std::int32_t*>(&size);
    EXPECT_EQ(words[2], 1920);
    EXPECT_EQ(words[3], 1080);
    for (int i : {0, 1, 4, 5, 6, 7}) {
        EXPECT_EQ(words[i], 0);
    }
}

}  // namespace
