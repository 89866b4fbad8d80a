// Storage items of the run and the retest (steps 41-43): the SD card, the
// deletion of the camera's recordings and the card's format.
#include <string>

#include "common/logfile.h"
#include "items.h"
#include "pl/time.h"
#include "session/devtestsession.h"
#include "session/testdevice.h"

namespace qvsession::items {
namespace {

StepEnd SdCard(CDevTestSession& s) {
    StartItem(s, "\r\n开始检测SD卡:", "开始检测SD卡");
    if (s.m_bUseTestDevice.load() != 0) {
        const int rc = s.WithTestDevice([](ITestDevice& d) { return d.CheckSdCard(); }, -1);
        s.ReportItem(rc == 0 ? "SD卡检测合格!" : "SD卡检测失败!", rc == 0, s.m_nSDCardResult);
        return StepEnd::Done;
    }
    if (s.GetSdCardStatus() != 0) {
        s.ReportItem("SD卡检测失败,不存在!", false, s.m_nSDCardResult);
        return StepEnd::Done;
    }
    // The test file is written only when the camera's own check failed.
    const bool usable = s.CheckSdCardRW() == 0 || s.WriteSdCardTestFile() == 0;
    s.ReportItem(usable ? "SD卡检测合格!" : "SD卡检测失败，读写失败", usable, s.m_nSDCardResult);
    return StepEnd::Done;
}

// Deletion and format: the action, its verdict and texts, a 500 ms pause.
StepEnd CardAction(CDevTestSession& s, const char* action, const char* start, const char* done,
                   const char* failed, CDevTestSession::Flag& verdict) {
    const bool retest = s.m_bRetesting.load() != 0;
    if (!retest) {
        verdict = -1;
        s.ShowStatus(start);
    }
    const bool passed = s.DeleteRecordFiles(action) == 0;
    const char* text = passed ? done : failed;
    verdict = passed ? 0 : 1;
    s.ShowStatus(text);
    if (!retest) {
        WriteChannelLog(s.m_nWndIndex, text);
    }
    if (!passed) {
        s.MarkItemFailed();
    }
    pl::Sleep(500);
    s.ListResult(text, passed ? 1 : 0);
    return StepEnd::Done;
}

}  // namespace

void InstallStorageItems(CDevTestSession& session) {
    session.SetStepBody(41, SdCard);
    session.SetStepBody(42, [](CDevTestSession& s) {
        return CardAction(s, "delfile", "开始删除录像文件", "删除录像文件成功", "删除录像文件失败",
                          s.m_nSDVideoDelResult);
    });
    session.SetStepBody(43, [](CDevTestSession& s) {
        return CardAction(s, "format", "开始格式化SD卡", "格式化SD卡成功", "格式化SD卡失败",
                          s.m_nSDFormatResult);
    });
}

}  // namespace qvsession::items
