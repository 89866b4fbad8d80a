// Whole simulated cameras through the LED, audio, Bluetooth and 4G items:
// the real item bodies, scripted operator prompts, the simulator's factory
// profile and the module-test fake.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "camsim/camera.h"
#include "camsim/route.h"
#include "qvtest/station.h"
#include "session/moduletestsprovider.h"
#include "session/prompts.h"
#include "settings/checkoptions.h"

namespace {

using camsim::Reply;
using camsim::Request;

class PromptedItems : public qvtest::StationTest {
  protected:
    // Only the items of a test on.
    void Options(bool led, bool audio) {
        EditOptions([led, audio](CCheckOptions& o) {
            o.bDevID = 0;
            o.bSDCard = 0;
            o.bLed = led ? 1 : 0;
            o.bAudio = audio ? 1 : 0;
        });
    }
    // The operator's answers: LED blinks or not, sound heard or not.
    void Answers(bool ledBlinks, bool soundHeard) {
        OperatorPrompts p;
        p.led = [this, ledBlinks](CDevTestSession& s) {
            ledPrompts_++;
            s.OnLedVerdict(ledBlinks ? 1 : 0);
            return 1;
        };
        p.audio = [this, soundHeard](CDevTestSession& s) {
            audioPrompts_++;
            soundHeard ? s.OnAudioConfirmed() : s.OnAudioFailed();
            return 1;
        };
        SetOperatorPrompts(p);
    }
    void Run() {
        Connect(0);
        ASSERT_TRUE(RunUntil([&] { return Finishes(0) == 1; }, 60000));
        ASSERT_TRUE(RunUntilIdle(0));
    }
    static bool Has(const std::vector<std::string>& lines, const std::string& text) {
        return std::find(lines.begin(), lines.end(), text) != lines.end();
    }
    int Requests(const std::string& target) {
        int n = 0;
        for (const Request& r : Camera(0).Log().Snapshot()) {
            n += r.target == target ? 1 : 0;
        }
        return n;
    }

    std::atomic<int> ledPrompts_{0};
    std::atomic<int> audioPrompts_{0};
};

TEST_F(PromptedItems, LedAndAudioConfirmedPass) {
    Options(true, true);
    Answers(true, true);
    Run();
    EXPECT_EQ(ledPrompts_, 1);
    EXPECT_EQ(audioPrompts_, 1);
    EXPECT_GT(Requests("/NetSDK/Factory?cmd=LEDMODE"), 0);
    EXPECT_TRUE(Has(Cell(0).Texts(1), "LED灯检测成功!"));
    EXPECT_TRUE(Has(Cell(0).Texts(1), "音频检测成功！"));
    EXPECT_EQ(Cell(0).Texts(0), std::vector<std::string>{});
    EXPECT_EQ(FinishResults(0), std::vector<bool>{true});
    // The token went back: another window takes it at once.
    EXPECT_TRUE(manager_->SelectAudioChannel(1));
    EXPECT_TRUE(manager_->ReleaseAudioChannel(1));
}

TEST_F(PromptedItems, RefusedLedRequestSkipsThePromptAndTheRunGoesOn) {
    Options(true, true);
    Answers(true, true);
    Session(0);
    camsim::Route refused;
    refused.method = "GET";
    refused.path = "/NetSDK/Factory?cmd=LEDMODE";
    refused.handler = [](const Request&, auto&) { return Reply::Text(500, "no"); };
    Camera(0).AddRoute(std::move(refused));
    Run();
    EXPECT_EQ(ledPrompts_, 0);
    EXPECT_EQ(audioPrompts_, 1);  // the run went on to the next items
    EXPECT_TRUE(Has(Cell(0).Texts(0), "LED灯模式设置失败!"));
    EXPECT_EQ(FinishResults(0), std::vector<bool>{false});
}

TEST_F(PromptedItems, OperatorSeesNoBlinkingFailsTheCamera) {
    Options(true, false);
    Answers(false, true);
    Run();
    EXPECT_TRUE(Has(Cell(0).Texts(0), "LED灯检测失败!"));
    EXPECT_EQ(FinishResults(0), std::vector<bool>{false});
}

// With the audio item off the token is still taken and given back.
// A station without the LED and audio windows fails both items at once
// instead of waiting for a verdict nobody can give.
TEST_F(PromptedItems, WithoutPromptWindowsTheItemsFailAtOnce) {
    Options(true, true);
    SetOperatorPrompts(OperatorPrompts{});
    Run();
    EXPECT_TRUE(Has(Cell(0).Texts(0), "LED灯检测失败!"));
    EXPECT_TRUE(Has(Cell(0).Texts(0), "音频检测失败！"));
    EXPECT_EQ(FinishResults(0), std::vector<bool>{false});
}

// A prompt whose window could not be shown (DoModal's -1) gives no answer:
// the items fail at once instead of waiting with the audio token held.
TEST_F(PromptedItems, PromptsThatCannotBeShownFailTheirItems) {
    Options(true, true);
    OperatorPrompts p;
    p.led = [this](CDevTestSession&) {
        ledPrompts_++;
        return -1;
    };
    p.audio = [this](CDevTestSession&) {
        audioPrompts_++;
        return -1;
    };
    SetOperatorPrompts(p);
    Run();
    EXPECT_EQ(ledPrompts_, 1);
    EXPECT_EQ(audioPrompts_, 1);
    EXPECT_TRUE(Has(Cell(0).Texts(0), "LED灯检测失败!"));
    EXPECT_TRUE(Has(Cell(0).Texts(0), "音频检测失败！"));
    EXPECT_FALSE(Has(Cell(0).Texts(0), "网络断开，检测退出"));
    EXPECT_EQ(FinishResults(0), std::vector<bool>{false});
    EXPECT_TRUE(manager_->SelectAudioChannel(1));
    EXPECT_TRUE(manager_->ReleaseAudioChannel(1));
}

// A retest after a passed LED and a failed audio: the LED is neither asked
// nor set again, the audio prompt is shown again and decides the retest.
TEST_F(PromptedItems, RetestAsksOnlyTheFailedAudioAgain) {
    Options(true, true);
    OperatorPrompts p;
    p.led = [this](CDevTestSession& s) {
        ledPrompts_++;
        s.OnLedVerdict(1);
        return 1;
    };
    p.audio = [this](CDevTestSession& s) {
        // Not heard in the run, heard in the retest.
        audioPrompts_++ == 0 ? s.OnAudioFailed() : s.OnAudioConfirmed();
        return 1;
    };
    p.retest = [](CDevTestSession& s, const std::string&, bool) {
        return s.m_bRetesting.load() == 0 ? pl::IDOK : pl::IDCANCEL;
    };
    SetOperatorPrompts(p);
    Connect(0);
    ASSERT_TRUE(RunUntil([&] { return Finishes(0) == 2; }, 60000));
    ASSERT_TRUE(RunUntilIdle(0));
    EXPECT_EQ(ledPrompts_, 1);
    EXPECT_EQ(audioPrompts_, 2);
    EXPECT_EQ(Requests("/NetSDK/Factory?cmd=LEDMODE"), 2);  // one read and one write, in the run
    EXPECT_EQ(FinishResults(0), (std::vector<bool>{false, true}));
    EXPECT_TRUE(manager_->SelectAudioChannel(1));
    EXPECT_TRUE(manager_->ReleaseAudioChannel(1));
}

TEST_F(PromptedItems, AudioOffStillTakesAndReleasesTheToken) {
    Options(false, false);
    WriteIni({"[IPCChecParam]", "bTest4G=1"});  // some item must be on
    Answers(true, true);
    Session(0).bAudio = 0;
    Run();
    EXPECT_EQ(audioPrompts_, 0);
    EXPECT_EQ(FinishResults(0), std::vector<bool>{true});
    EXPECT_TRUE(manager_->SelectAudioChannel(2));
    EXPECT_TRUE(manager_->ReleaseAudioChannel(2));
}

// nDeviceSPPlay 1 plays the sound once, and a playback still running is
// not started a second time; the prompt is shown either way.
TEST_F(PromptedItems, IdleTalkChannelPlaysTheSoundOnce) {
    WriteIni({"[IPCChecParam]", "nDeviceSPPlay=1"});
    Options(false, true);
    Answers(true, true);
    Run();
    EXPECT_EQ(modules_.Count("RunTalkTest audio.g711"), 1);
    EXPECT_EQ(audioPrompts_, 1);
    EXPECT_EQ(FinishResults(0), std::vector<bool>{true});
}

TEST_F(PromptedItems, BusyTalkChannelGetsNoSecondPlayback) {
    WriteIni({"[IPCChecParam]", "nDeviceSPPlay=1"});
    Options(false, true);
    Answers(true, true);
    Session(0).m_bTalkIdle = 0;
    Run();
    EXPECT_EQ(modules_.Count("RunTalkTest audio.g711"), 0);
    EXPECT_EQ(audioPrompts_, 1);
}

TEST_F(PromptedItems, UnplugWhileTheLedPromptIsOpenEndsFailedOnce) {
    Options(true, true);
    OperatorPrompts p;
    p.led = [this](CDevTestSession&) {
        ledPrompts_++;
        return 2;  // closed without a verdict, as NewTestMessage closes it
    };
    SetOperatorPrompts(p);
    Connect(0);
    ASSERT_TRUE(RunUntil([&] { return ledPrompts_.load() == 1; }, 30000));
    Unplug(0);
    ASSERT_TRUE(RunUntil([&] { return Finishes(0) == 1; }, 30000));
    ASSERT_TRUE(RunUntilIdle(0));
    EXPECT_TRUE(Has(Cell(0).Texts(0), "网络断开，检测退出"));
    EXPECT_EQ(FinishResults(0), std::vector<bool>{false});
    EXPECT_EQ(audioPrompts_, 0);
    EXPECT_TRUE(manager_->SelectAudioChannel(3));
    EXPECT_TRUE(manager_->ReleaseAudioChannel(3));
}

struct RadioCase {
    bool bluetoothPassed;
    int result4G;
    const char* bluetoothLine;
    const char* line4G;  // nullptr: no line
    bool passes;
};

class RadioItems : public PromptedItems, public ::testing::WithParamInterface<RadioCase> {};

TEST_P(RadioItems, VerdictsAndLines) {
    const RadioCase c = GetParam();
    Options(false, false);
    WriteIni({"[IPCChecParam]", "bTest4G=1", "[Bluetooth]", "bTestBluetooth=1"});
    modules_.boolResult = c.bluetoothPassed;
    // Only the 4G test answers the scripted value: it is set after the
    // capability check, at the lens step.
    Session(0).SetStepBody(2, [this, c](CDevTestSession&) {
        modules_.intResult = c.result4G;
        return StepEnd::Done;
    });
    Run();
    EXPECT_TRUE(Has(Cell(0).Texts(c.bluetoothPassed ? 1 : 0), c.bluetoothLine));
    if (c.line4G != nullptr) {
        EXPECT_TRUE(Has(Cell(0).Texts(c.result4G == 0 ? 1 : 0), c.line4G));
    }
    EXPECT_EQ(modules_.Count("Test4G"), 1);  // the first 4G item does not wait
    EXPECT_EQ(FinishResults(0), std::vector<bool>{c.passes});
}

INSTANTIATE_TEST_SUITE_P(
    Answers, RadioItems,
    ::testing::Values(RadioCase{true, 0, "蓝牙模块测试成功", "4G模块检测合格", true},
                      RadioCase{false, 0, "蓝牙模块测试失败", "4G模块检测合格", false},
                      RadioCase{true, 1, "蓝牙模块测试成功", "4G模块检测失败", false}));

// A camera that gives no Bluetooth answer fails the item; it never passes
// on a missing result.
class SilentBluetooth : public sessiontest::FakeModuleTests {
  public:
    bool GetBluetoothResult(CDevTestSession&, std::uint8_t& result) override {
        Add("GetBluetoothResult");
        result = 1;  // whatever the byte holds, no answer is no pass
        return false;
    }
};

TEST_F(PromptedItems, BluetoothWithoutAnAnswerFailsTheCamera) {
    Options(false, false);
    WriteIni({"[IPCChecParam]", "bTest4G=1", "[Bluetooth]", "bTestBluetooth=1"});
    SilentBluetooth silent;
    SetModuleTestsProvider(&silent);
    struct Restore {
        sessiontest::FakeModuleTests* fake;
        ~Restore() { SetModuleTestsProvider(fake); }
    } restore{&modules_};
    Run();
    EXPECT_EQ(silent.Count("GetBluetoothResult"), 1);
    EXPECT_TRUE(Has(Cell(0).Texts(0), "蓝牙测试结果获取失败"));
    EXPECT_FALSE(Has(Cell(0).Texts(1), "蓝牙模块测试成功"));
    EXPECT_EQ(Session(0).m_nBluetoothResult.load(), 1);
    EXPECT_EQ(FinishResults(0), std::vector<bool>{false});
}

// A 4G test still under way (-1) holds the next 4G item until it ends.
TEST_F(PromptedItems, SecondCellularItemWaitsForTheRunningTest) {
    Options(false, false);
    WriteIni({"[IPCChecParam]", "bTest4G=1"});
    CDevTestSession& s = Session(0);
    s.m_n4GResult = -1;
    Connect(0);
    RunUntil([&] { return Finishes(0) == 1; }, 5000);
    EXPECT_EQ(modules_.Count("Test4G"), 0);
    s.m_n4GResult = 0;
    ASSERT_TRUE(RunUntil([&] { return Finishes(0) == 1; }, 30000));
    ASSERT_TRUE(RunUntilIdle(0));
    EXPECT_EQ(modules_.Count("Test4G"), 1);
    EXPECT_EQ(FinishResults(0), std::vector<bool>{true});
}

}  // namespace
