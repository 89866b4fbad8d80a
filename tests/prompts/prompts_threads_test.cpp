// Where prompts of different windows and stations meet: NewTestMessage and
// the one-key pass across four windows' prompts, each on its own session
// thread, and one serial number registered from several threads and a
// second process at once.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <set>
#include <thread>

#include "common/ui/newtestmessage.h"
#include "production/sqlitedb.h"
#include "prompt_fixture.h"
#include "qvtest/files.h"
#include "qvtest/programs.h"
#include "session/prompts.h"

namespace prompttest {
namespace {

using camsim::Reply;
using pl::test::ByTemplate;
using pl::ui::Hwnd;

constexpr int kPtzResult = 156, kLight = 141;

class FourWindowTest : public PromptTest {
  protected:
    // The prompt a window just opened: the one of that template not seen yet.
    Hwnd WaitForNew(int templateId) {
        const Hwnd h = WaitForWindow([&](const pl::test::WindowInfo& w) {
            return w.templateId == templateId && known_.count(w.hwnd) == 0;
        });
        known_.insert(h);
        return h;
    }
    std::set<Hwnd> known_;
};

TEST_F(FourWindowTest, NewTestAndOneKeyPassReachOnlyTheirWindows) {
    Ini({"[MultChannelSettings]", "Dev1_Check=1", "Dev2_Check=0", "Dev3_Check=1", "Dev4_Check=1"});
    Station();
    std::future<pl::INT_PTR> done[4];
    Hwnd box[4];
    for (int i = 0; i < 4; ++i) {
        done[i] = Open([this, i] { return ShowPtzResultPrompt(Session(i)); });
        box[i] = WaitForNew(kPtzResult);
    }
    // A new camera in window 1: its prompt alone closes, without a verdict.
    BroadcastNewTestMessage(1);
    EXPECT_EQ(Finish(done[1]), pl::IDCANCEL);
    EXPECT_EQ(Session(1).m_nYTCtrlResult.load(), -1);
    for (int i : {0, 2, 3}) {
        EXPECT_TRUE(pl::ui::IsWindow(box[i])) << i;
    }
    done[1] = Open([this] { return ShowPtzResultPrompt(Session(1)); });
    box[1] = WaitForNew(kPtzResult);

    // One key in window 2 passes the ticked windows 0, 2 and 3 within half a
    // second; window 1 is not ticked and keeps waiting.
    Click(box[2], 1368);
    AdvanceTime(500);
    for (int i : {0, 2, 3}) {
        EXPECT_EQ(Finish(done[i]), pl::IDCANCEL) << i;
        EXPECT_EQ(Session(i).m_nYTCtrlResult.load(), 0) << i;
    }
    EXPECT_TRUE(pl::ui::IsWindow(box[1]));
    EXPECT_EQ(Session(1).m_nYTCtrlResult.load(), -1);
    EXPECT_GE(LogCount("触发云台一键合格"), 3);

    // A prompt opened later in window 0 clears the mark and waits.
    done[0] = Open([this] { return ShowPtzResultPrompt(Session(0)); });
    box[0] = WaitForNew(kPtzResult);
    AdvanceTime(2000);
    EXPECT_TRUE(pl::ui::IsWindow(box[0]));
    Click(box[0], 2);
    Click(box[1], 2);
    EXPECT_EQ(Finish(done[0]), pl::IDCANCEL);
    EXPECT_EQ(Finish(done[1]), pl::IDCANCEL);
    EXPECT_EQ(Session(0).m_nYTCtrlResult.load(), 1);
}

// One click in window 1 passes the light of windows 0, 1 and 3, and each
// switches its own light off before it closes.
TEST_F(FourWindowTest, OneKeyPassPassesEveryLightAndSwitchesItOff) {
    Ini({"[MultChannelSettings]", "Dev1_Check=1", "Dev2_Check=1", "Dev3_Check=1", "Dev4_Check=1"});
    Station();
    Route("GET", "/custom/OEM", {Reply::Json(R"({"whiteLightLevel":0})")});
    Route("PUT", "/netsdk/factory?cmd=WhiteLightCtrl", {Reply::Json(R"({"Result":"Success"})")});
    const int windows[] = {0, 1, 3};
    std::future<pl::INT_PTR> done[3];
    Hwnd box[3];
    for (int k = 0; k < 3; ++k) {
        const int w = windows[k];
        done[k] = Open([this, w] {
            return ShowLightPrompt(Session(w), LightPromptArgs{"WhiteLight", true, true, 0});
        });
        box[k] = WaitForNew(kLight);
        ASSERT_TRUE(WaitFor([&] { return Text(box[k], 3) == "关闭白光灯"; }));
    }
    Click(box[1], 1367);
    AdvanceTime(500);
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(Finish(done[k]), pl::IDOK) << windows[k];
        EXPECT_EQ(Session(windows[k]).m_nWhiteLightResult.load(), 0) << windows[k];
    }
    int on = 0, off = 0;
    for (const std::string& r : Requests()) {
        on += r.find(R"({"WhiteLightLevel": 0})") != std::string::npos ? 1 : 0;
        off += r.find(R"({"WhiteLightLevel": 1})") != std::string::npos ? 1 : 0;
    }
    EXPECT_EQ(on, 3);
    EXPECT_EQ(off, 3);
    EXPECT_EQ(Session(2).m_nWhiteLightResult.load(), -1);
}

// Two windows (or two stations on one file) must never both accept one
// serial number: four threads and a second process race for each number.
TEST(SerialNumberRace, ExactlyOneRegistrationWins) {
    qvtest::TempDir tmp;
    char cwd[4096] = {};
    ASSERT_NE(::getcwd(cwd, sizeof cwd), nullptr);
    ASSERT_EQ(::chdir(tmp.path().c_str()), 0);
    const char* bin = std::getenv("QV_BINARY_DIR");
    const std::string helper = std::string(bin != nullptr ? bin : ".") + "/tests/prompt_sn_helper";
    for (int round = 0; round < 10; ++round) {
        SCOPED_TRACE(round);
        const std::string serial = "RACE" + std::to_string(round);
        const std::string go = tmp.Path("go" + std::to_string(round));
        std::atomic<bool> start{false};
        std::atomic<int> recorded{0}, used{0};
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; ++t) {
            threads.emplace_back([&] {
                while (!start.load()) {
                }
                std::string error;
                const int r = RegisterSerialNumber(serial, error);
                (r == kSnRecorded ? recorded : used) += r == kSnFailed ? 0 : 1;
                EXPECT_NE(r, kSnFailed) << error;
            });
        }
        qvtest::ProgramResult other;
        std::thread process([&] { other = qvtest::RunProgram({helper, serial, go}); });
        ::usleep(20000);
        start = true;
        ASSERT_TRUE(qvtest::WriteFile(go, "go"));
        for (auto& t : threads) {
            t.join();
        }
        process.join();
        ASSERT_EQ(other.status, 0) << other.err;
        (other.out == "0\n" ? recorded : used) += 1;
        EXPECT_EQ(recorded.load(), 1);
        EXPECT_EQ(used.load(), 4);
    }
    const qvtest::ProgramResult rows = qvtest::RunProgram(
        {"sqlite3", "VornIPC_SN_sql.db", "select count(*), count(distinct usn) from snrecord;"});
    EXPECT_EQ(rows.out, "10|10\n");
    EXPECT_EQ(::chdir(cwd), 0);
}

}  // namespace
}  // namespace prompttest
