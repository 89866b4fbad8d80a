// Whole simulated cameras through the finish in the station harness: what
// the operator sees, the records, the counters, the ID file and the label
// lock after a passed camera, a rejected one, a retested one, a failing
// closing reset and a failing print.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "finishfixture.h"

namespace {

using finishtest::FinishTest;

class FinishRun : public FinishTest {};

// Guards the passed road: label printed and checked, ID record, one
// "success" row, one count, the label lock handed back.
TEST_F(FinishRun, PassedCameraWithLabelCheck) {
    WriteIni({"[NewParam]", "lablePrintIndex=1"});
    EditOptions([](CCheckOptions& o) { o.bLabelID = 1; });
    std::vector<std::string> scans;
    SetLabelIdScanPrompt([&](int window, const std::string& id) {
        scans.push_back(std::to_string(window) + ":" + id);
        return std::string("X0000000001");  // the stand-in's extended ID of the label
    });
    CDevTestSession& s = Session(0);
    InstallItems(s);
    RunCamera(0);

    EXPECT_EQ(FinishResults(0), std::vector<bool>{true});
    EXPECT_EQ(scans, std::vector<std::string>{"0:VRN10000000001"});
    EXPECT_TRUE(Has(Cell(0).Texts(1), "设备ID标签合格!"));
    EXPECT_EQ(Count(Cell(0).Results(3), "检测合格 ID:VRN10000000001"), 2);
    EXPECT_EQ(production_.Count("PrintLabel VRN10000000001"), 1);

    const std::string line = IdFile();
    const std::string head = "QV-SIM1\tVRN10000000001\t000000001\t2024-06-03 ";
    ASSERT_EQ(line.size(), head.size() + 8 + 2) << line;
    EXPECT_EQ(line.substr(0, head.size()), head);
    EXPECT_EQ(line.substr(line.size() - 2), "\r\n");
    EXPECT_EQ(LogCount("保存ID号VRN10000000001成功"), 1);

    EXPECT_EQ(Sql("Recode_TestInfo.db",
                  "SELECT DevModel, DevID, TestResult, length(TestTime) FROM Record;"),
              "QV-SIM1|VRN10000000001|success|19\n");
    EXPECT_EQ(Sql("Recode_TestInfo.db", "SELECT count(*) FROM pragma_table_info('Record');"),
              "9\n");  // the nine values
    EXPECT_EQ(IniInt("IPCChecParam", "nSuccessNum"), 1);
    EXPECT_EQ(IniInt("IPCChecParam", "nFailNum"), 0);
    EXPECT_EQ(LogCount("检测合格次数：1,检测不合格次数：0,未测完次数：0\r\r\n"), 1);
    EXPECT_EQ(s.m_nPrevResult.load(), 0);
    EXPECT_TRUE(LabelLockFree());
}

// Guards the next camera of a window: a camera that fails before its label
// is checked does not carry the last camera's label verdict (or another
// verdict its run never wrote) into its lists as passed.
TEST_F(FinishRun, NextCameraDoesNotInheritTheLastCamerasVerdicts) {
    WriteIni({"[NewParam]", "lablePrintIndex=1"});
    EditOptions([](CCheckOptions& o) { o.bLabelID = 1; });
    SetLabelIdScanPrompt([](int, const std::string&) { return std::string("X0000000001"); });
    CDevTestSession& s = Session(0);
    InstallItems(s);
    RunCamera(0);
    ASSERT_EQ(FinishResults(0), std::vector<bool>{true});
    ASSERT_EQ(s.m_nLabelIDResult.load(), 0);
    s.m_nOemWhiteLightResult = 0;  // as a passed customisation leaves it
    s.bOemWhiteLight = 1;          // nothing customises it in this run
    Unplug(0);

    failDevIdRuns = 1;
    Connect(0);
    ASSERT_TRUE(RunUntil([&] { return Finishes(0) == 2; }, 60000));
    ASSERT_TRUE(RunUntilIdle(0));
    EXPECT_EQ(FinishResults(0), (std::vector<bool>{true, false}));
    std::string passedLine;
    for (const std::string& line : Cell(0).Results(1)) {
        if (line.rfind("\r\n合格项：", 0) == 0) {
            passedLine = line;
        }
    }
    EXPECT_EQ(passedLine, "\r\n合格项：\r\nS5-SD/TF卡\r\nS9-LED灯");
    EXPECT_EQ(s.m_nLabelIDResult.load(), -1);
    EXPECT_EQ(s.m_nOemWhiteLightResult.load(), -1);
}

// Guards the verdicts the run itself writes late or only on some roads: the
// next camera of the window starts each of them undecided. The alarm light
// of the second camera gets no answer (its dialog could not be shown): it
// must fail, not pass with the first camera's answer.
TEST_F(FinishRun, NextCamerasLightAndCustomisationStartUndecided) {
    WriteIni({"[NewParam]", "bAlarmLight=1"});
    int prompts = 0;
    OperatorPrompts operatorPrompts;
    operatorPrompts.light = [&prompts](CDevTestSession& session, const LightPromptArgs&) {
        if (++prompts == 1) {
            session.SetAlarmLightVerdict(0);
            return static_cast<int>(pl::IDOK);
        }
        return -1;  // the dialog's window could not be made
    };
    SetOperatorPrompts(operatorPrompts);
    CDevTestSession& s = Session(0);
    InstallItems(s);
    RunCamera(0);
    ASSERT_EQ(FinishResults(0), std::vector<bool>{true});
    ASSERT_EQ(s.m_nAlarmLightResult.load(), 0);
    // As passed customisations of the first camera leave them.
    for (CDevTestSession::Flag* f :
         {&s.m_nAdvancedResult, &s.m_nLp2pResult, &s.m_nCapabilitiesResult, &s.m_nCloudSimResult}) {
        *f = 0;
    }
    Unplug(0);

    Connect(0);
    ASSERT_TRUE(RunUntil([&] { return Finishes(0) == 2; }, 60000));
    ASSERT_TRUE(RunUntilIdle(0));
    EXPECT_EQ(prompts, 2);
    EXPECT_EQ(FinishResults(0), (std::vector<bool>{true, false}));
    EXPECT_TRUE(Has(Cell(0).Texts(0), "报警灯检测失败"));
    EXPECT_EQ(s.m_nAlarmLightResult.load(), 1);
    for (CDevTestSession::Flag* f :
         {&s.m_nAdvancedResult, &s.m_nLp2pResult, &s.m_nCapabilitiesResult, &s.m_nCloudSimResult}) {
        EXPECT_EQ(f->load(), -1);
    }
}

// Guards the Wi-Fi details of the next camera: the last camera measured its
// signal from its scan list and failed it; this one fails its module another
// way. Its failed list must not give the last camera's scan reason.
TEST_F(FinishRun, NextCamerasWifiDetailsAreItsOwn) {
    EditOptions([](CCheckOptions& o) { o.bWIFIModule = 1; });
    CDevTestSession& s = Session(0);
    InstallItems(s);
    bool first = true;
    s.SetStepBody(23, [&first](CDevTestSession& session) {
        session.m_nWifiFailReason = 0;
        if (first) {
            session.bTestWiFiSingalBySearch = 1;
            session.m_sWifiScanInfo = "没有合格的热点(最高-80 dbm)";
        }
        session.m_nWIFIModuleResult = 1;
        session.m_nLastResult = 1;
        return StepEnd::Done;
    });
    auto failedLine = [this] {
        std::string line;
        for (const std::string& l : Cell(0).Results(1)) {
            if (l.rfind("\r\n失败项：", 0) == 0) {
                line = l;
            }
        }
        return line;
    };
    RunCamera(0);
    ASSERT_EQ(FinishResults(0), std::vector<bool>{false});
    ASSERT_NE(failedLine().find("(没有合格的热点(最高-80 dbm))"), std::string::npos);
    Unplug(0);
    Cell(0).ClearEvents();

    first = false;
    RunCamera(0, 2);
    EXPECT_EQ(FinishResults(0), (std::vector<bool>{false, false}));
    EXPECT_EQ(failedLine().find("没有合格的热点"), std::string::npos) << failedLine();
    EXPECT_EQ(s.bTestWiFiSingalBySearch.load(), 0);
}

// Guards the label check's failure: the camera ends failed, once, and the
// label lock is free again.
TEST_F(FinishRun, WrongLabelFailsTheCamera) {
    WriteIni({"[NewParam]", "lablePrintIndex=1"});
    EditOptions([](CCheckOptions& o) { o.bLabelID = 1; });
    SetLabelIdScanPrompt([](int, const std::string&) { return std::string("WRONG"); });
    CDevTestSession& s = Session(0);
    InstallItems(s);
    RunCamera(0);
    EXPECT_EQ(FinishResults(0), std::vector<bool>{false});
    EXPECT_TRUE(Has(Cell(0).Texts(0), "标签ID检测失败!"));
    EXPECT_EQ(Results(), "fail\n");
    EXPECT_EQ(IniInt("IPCChecParam", "nFailNum"), 1);
    EXPECT_EQ(IniInt("IPCChecParam", "nSuccessNum"), 0);
    EXPECT_EQ(IdFile(), "");
    EXPECT_TRUE(LabelLockFree());
}

// Guards the reprint from the label prompt of a passed camera: a reprint
// whose server step fails (the real print then finishes the camera as
// failed) leaves the camera as it stands, passed and counted once, with no
// "fail" row after its "success" and no retest prompt inside the label
// prompt; a reprint that works prints again.
TEST_F(FinishRun, ReprintFromTheLabelPromptNeverFinishesTheCameraAgain) {
    WriteIni({"[NewParam]", "lablePrintIndex=1"});
    int retestPrompts = 0;
    OperatorPrompts prompts;
    prompts.retest = [&](CDevTestSession&, const std::string&, bool) {
        ++retestPrompts;
        return pl::IDCANCEL;  // "次品处理"
    };
    prompts.label = [&](CDevTestSession& session, const std::string&) {
        production_.printResult = PrintResult::FailedFinished;
        session.ReprintLabel();
        production_.printResult = PrintResult::Printed;
        session.ReprintLabel();
        return pl::IDOK;  // "已贴好"
    };
    SetOperatorPrompts(prompts);
    CDevTestSession& s = Session(0);
    InstallItems(s);
    RunCamera(0);
    ASSERT_TRUE(RunUntilIdle(0));
    EXPECT_EQ(FinishResults(0), std::vector<bool>{true});
    EXPECT_EQ(retestPrompts, 0);
    EXPECT_EQ(production_.Count("PrintLabel VRN10000000001"), 3);
    EXPECT_EQ(Results(), "success\n");
    EXPECT_EQ(IniInt("IPCChecParam", "nSuccessNum"), 1);
    EXPECT_EQ(IniInt("IPCChecParam", "nFailNum"), 0);
    EXPECT_EQ(s.m_nPrevResult.load(), 0);
    EXPECT_FALSE(Has(Cell(0).Results(4), "检测失败"));
    EXPECT_EQ(LogCount("重打印标签失败"), 1);
    EXPECT_TRUE(LabelLockFree());
}

// Guards the reject: one "fail" row, one count, the status lines, no retest.
TEST_F(FinishRun, RejectedCamera) {
    struct Shown {
        int window;
        std::string deviceId;
        bool connected;
    };
    std::vector<Shown> prompts;
    OperatorPrompts retest;
    retest.retest = [&](CDevTestSession& session, const std::string& id, bool connected) {
        prompts.push_back({session.m_nWndIndex, id, connected});
        return pl::IDCANCEL;  // "次品处理"
    };
    SetOperatorPrompts(retest);
    failDevIdRuns = 1;
    CDevTestSession& s = Session(0);
    InstallItems(s);
    RunCamera(0);
    ASSERT_EQ(prompts.size(), 1u);
    EXPECT_EQ(prompts[0].window, 0);
    EXPECT_EQ(prompts[0].deviceId, "VRN10000000001");
    EXPECT_TRUE(prompts[0].connected);
    EXPECT_EQ(FinishResults(0), std::vector<bool>{false});
    EXPECT_EQ(Results(), "fail\n");
    EXPECT_EQ(IniInt("IPCChecParam", "nFailNum"), 1);
    const std::vector<std::string> status = Cell(0).Results(1);
    EXPECT_TRUE(Has(status, "\r\n失败项：\r\nS1-设备ID"));
    EXPECT_TRUE(Has(status, "\r\n合格项：\r\nS5-SD/TF卡\r\nS9-LED灯"));
    EXPECT_TRUE(Has(status, "失败重试弹窗:0"));
    EXPECT_TRUE(Has(status, "失败次品处理:0"));
    EXPECT_EQ(Count(Cell(0).Results(4), "检测失败"), 2);
    EXPECT_EQ(s.m_nPrevResult.load(), 1);
    EXPECT_EQ(modules_.Count("RunTalkTest audio.g711"), 0) << "no rejection signal here";
}

// Guards the retest chosen in the prompt: the failure is counted, the
// retest passes and is counted too; the counter line shows both.
TEST_F(FinishRun, RetestedCameraPasses) {
    int prompts = 0;
    OperatorPrompts retest;
    retest.retest = [&](CDevTestSession&, const std::string&, bool) {
        ++prompts;
        return pl::IDOK;  // "重测"
    };
    SetOperatorPrompts(retest);
    failDevIdRuns = 1;
    CDevTestSession& s = Session(0);
    InstallItems(s);
    RunCamera(0, 2);
    EXPECT_EQ(prompts, 1);
    EXPECT_EQ(FinishResults(0), (std::vector<bool>{false, true}));
    EXPECT_TRUE(Has(Cell(0).Results(1), "失败重试:0"));
    EXPECT_EQ(Results(), "fail\nsuccess\n");
    EXPECT_EQ(IniInt("IPCChecParam", "nFailNum"), 1);
    EXPECT_EQ(IniInt("IPCChecParam", "nSuccessNum"), 1);
    EXPECT_EQ(LogCount("检测合格次数：1,检测不合格次数：1,未测完次数：0\r\r\n"), 1);
}

// Guards the retest's failed list: the run's failed lines are cleared
// before the retest starts, so a failure the retest lists at once (here its
// capability check, which ends it without a finish) stays on the window.
TEST_F(FinishRun, RetestsFirstFailureSurvivesTheClearedList) {
    WriteIni({"[IPCChecParam]", "iShowAreaIndex=1"});
    EditOptions([](CCheckOptions& o) { o.iShowAreaIndex = 1; });
    OperatorPrompts retest;
    retest.retest = [&](CDevTestSession&, const std::string&, bool) {
        modules_.intResult = 1;  // the retest's capability check refuses the camera
        return pl::IDOK;
    };
    SetOperatorPrompts(retest);
    failDevIdRuns = 1;
    CDevTestSession& s = Session(0);
    InstallItems(s);
    RunCamera(0);
    ASSERT_TRUE(RunUntil([&] { return s.m_bHaveTestFuncRun.load() == 0; }, 30000));

    const std::vector<std::string> events = Cell(0).Events();
    const auto clear = std::find(events.begin(), events.end(), "ClearOverlayList");
    const auto refused = std::find_if(events.begin(), events.end(), [](const std::string& e) {
        return e.rfind("Text:不是【", 0) == 0;
    });
    ASSERT_NE(clear, events.end());
    ASSERT_NE(refused, events.end());
    EXPECT_LT(clear - events.begin(), refused - events.begin());
    EXPECT_EQ(FinishResults(0), std::vector<bool>{false});
}

// Guards the rejection signal of the results-refresh mode: one LED request
// to the camera and one playback of "audio.g711".
TEST_F(FinishRun, ResultsRefreshRejectSignals) {
    WriteIni({"[IPCChecParam]", "iDeviceTypeIndex=2"});
    EditOptions([](CCheckOptions& o) { o.iDeviceTypeIndex = 2; });
    failDevIdRuns = 1;
    CDevTestSession& s = Session(0);
    InstallItems(s);
    RunCamera(0);
    EXPECT_EQ(FinishResults(0), std::vector<bool>{false});
    std::vector<std::string> led;  // one LED mode change: its read, then its write
    for (const camsim::Request& r : Camera(0).Log().Snapshot()) {
        if (r.target == "/NetSDK/Factory?cmd=LEDMODE") {
            led.push_back(r.method);
        }
    }
    EXPECT_EQ(led, (std::vector<std::string>{"GET", "POST"}));
    ASSERT_TRUE(RunUntil([&] { return modules_.Count("RunTalkTest audio.g711") == 1; }, 5000));
    EXPECT_EQ(LogCount("当前选了 次品处理IPC路由器，开始LED闪烁"), 1);
    EXPECT_EQ(LogCount("当前选了 次品处理IPC路由器，开始音频提示"), 1);
}

// Guards the closing factory reset: the record waits for it, and a camera
// whose reset fails is counted once, as failed.
class ClosingReset : public FinishTest, public ::testing::WithParamInterface<bool> {};

TEST_P(ClosingReset, RecordAndCountFollowTheReset) {
    const bool resetPasses = GetParam();
    EditOptions([](CCheckOptions& o) { o.bRecoveryFactory = 1; });
    modules_.boolResult = resetPasses;
    CDevTestSession& s = Session(0);
    InstallItems(s);
    RunCamera(0);
    EXPECT_EQ(modules_.Count("FactoryResetStep"), 1);
    EXPECT_EQ(FinishResults(0), std::vector<bool>{resetPasses});
    EXPECT_EQ(Results(),
              resetPasses ? "wait factory reset\nsuccess\n" : "wait factory reset\nfail\n");
    EXPECT_EQ(IniInt("IPCChecParam", "nSuccessNum"), resetPasses ? 1 : 0);
    EXPECT_EQ(IniInt("IPCChecParam", "nFailNum"), resetPasses ? 0 : 1);
}
INSTANTIATE_TEST_SUITE_P(Finish, ClosingReset, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "Passes" : "Fails"; });

// Guards a failed print: "标签打印失败" and exactly one failed finish, also
// when printing had already finished the camera itself.
class FailedPrint : public FinishTest, public ::testing::WithParamInterface<PrintResult> {};

TEST_P(FailedPrint, FinishesOnce) {
    production_.printResult = GetParam();
    CDevTestSession& s = Session(0);
    InstallItems(s);
    RunCamera(0);
    EXPECT_EQ(FinishResults(0), std::vector<bool>{false});
    EXPECT_EQ(Results(), "fail\n");
    EXPECT_EQ(IniInt("IPCChecParam", "nFailNum"), 1);
    EXPECT_TRUE(Has(Cell(0).Texts(0), "标签打印失败"));
    EXPECT_TRUE(LabelLockFree());
}
INSTANTIATE_TEST_SUITE_P(Finish, FailedPrint,
                         ::testing::Values(PrintResult::Failed, PrintResult::FailedFinished),
                         [](const auto& info) {
                             return info.param == PrintResult::Failed ? "Failed"
                                                                      : "FailedAndFinished";
                         });

// Guards a print that finished the camera itself and handed it to a
// retest: its "标签打印失败" joins the failed run's list, never the list of
// the retest, which then passes with nothing failed on the window.
TEST_F(FinishRun, FailedFinishedPrintLeavesTheRetestsListClean) {
    production_.printResult = PrintResult::FailedFinished;
    int prompts = 0;
    OperatorPrompts retest;
    retest.retest = [&](CDevTestSession&, const std::string&, bool) {
        ++prompts;
        production_.printResult = PrintResult::Printed;  // the retest's print works
        return pl::IDOK;
    };
    SetOperatorPrompts(retest);
    CDevTestSession& s = Session(0);
    InstallItems(s);
    RunCamera(0, 2);
    EXPECT_EQ(prompts, 1);
    EXPECT_EQ(FinishResults(0), (std::vector<bool>{false, true}));
    EXPECT_EQ(production_.Count("PrintLabel VRN10000000001"), 2);

    const std::vector<std::string> events = Cell(0).Events();
    const auto clear = std::find(events.rbegin(), events.rend(), "ClearOverlayList");
    ASSERT_NE(clear, events.rend());
    EXPECT_EQ(std::find(events.rbegin(), clear, "Text:标签打印失败:0"), clear)
        << "a failed line of the run in the passed retest's list";
    EXPECT_EQ(LogCount("标签打印失败"), 1);
}

// Guards the default print when the label library is missing from the
// program folder: a configured print fails the camera.
TEST_F(FinishRun, DefaultPrintWithoutLabelLibrary) {
    // Ownership off: the default provider reads the real ownership settings.
    WriteIni({"[NewParam]", "lablePrintIndex=1", "[IPCChecParam]", "bRecordIDBelong=false"});
    SetProductionProvider(nullptr);
    CDevTestSession& s = Session(0);
    InstallItems(s);
    RunCamera(0);
    SetProductionProvider(&production_);
    EXPECT_EQ(FinishResults(0), std::vector<bool>{false});
    EXPECT_TRUE(Has(Cell(0).Texts(0), "打印控件加载异常"));
    EXPECT_TRUE(Has(Cell(0).Texts(0), "标签打印失败"));
}

// A camera whose identity holds line breaks or tabs (as its reply may
// give them) adds no line and no column to the day's ID record file: its
// record is refused as a failed save, and the camera keeps its verdict.
TEST_F(FinishRun, IdentityWithControlCharactersForgesNoIdRecord) {
    camsim::Identity id = Camera(0).State().GetIdentity();
    id.deviceId = "VRN10000000001\r\nQV-SIM1\tVRN19999999999";
    Camera(0).State().SetIdentity(id);
    CDevTestSession& s = Session(0);
    InstallItems(s);
    RunCamera(0);
    EXPECT_EQ(FinishResults(0), std::vector<bool>{true});
    EXPECT_TRUE(Has(Cell(0).Texts(0), "保存ID失败 "));
    EXPECT_EQ(IdFile(), "");
    EXPECT_EQ(s.SaveIdFile("ID-1\nID-2"), 0);
    EXPECT_EQ(IdFile(), "");
}

// Guards the notices that do not fail a camera: an empty ID (no ID record)
// and a camera that is not Linkvisual although the station asks for it.
TEST_F(FinishRun, NoticesThatDoNotFailTheCamera) {
    WriteIni({"[IPCChecParam]", "bLinkvisualDev=1"});
    CDevTestSession& s = Session(0);
    s.m_sCapability[5] = "\"true\"";  // a JSON string keeps its quotes
    s.m_bTestRunning = 1;
    s.m_sDevSerial.clear();
    s.m_run.bLinkvisualDev = 1;
    EXPECT_TRUE(s.FinishPassed());
    EXPECT_TRUE(Has(Cell(0).Texts(0), "保存ID失败 "));
    EXPECT_TRUE(Has(Cell(0).Texts(0), "注意：设备不是阿里云，却勾选了阿里云"));
    EXPECT_EQ(IdFile(), "");
    EXPECT_EQ(s.WriteIdRecord(""), 0);
    EXPECT_TRUE(std::filesystem::is_directory(Work("SaveIdDir")));
    EXPECT_EQ(s.SaveIdFile("ID-1"), 1);
    EXPECT_EQ(IdFile(), "ID-1\r\n");
}

}  // namespace
