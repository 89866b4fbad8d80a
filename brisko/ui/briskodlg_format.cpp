// CBriskoDlg: formatting every inserted card and the completion check of
// timer 5 (brisko/ui/briskodlg.h). The format jobs run in the system
// actions (brisko/systemactions.h); the check waits for all of them, at most
// kFormatBoundMs after the start.
#include <algorithm>

#include "brisko/cardfiles.h"
#include "brisko/ui/briskodlg.h"
#include "brisko_res.h"
#include "pl/clock.h"
#include "pl/file.h"
#include "pl/str.h"
#include "pl/ui/services.h"

namespace brisko {

using namespace res;

namespace {

// In milliseconds. OnFormatTimer measures it from m_formatStartMs and divides it by 1000 for the
// log, which then names 120 seconds. A job that runs past it is reported as failed, not cancelled.
constexpr std::uint64_t kFormatBoundMs = 120000;

// Matches by device, because the mount path may differ after the format. A device that is no
// longer listed keeps its earlier path, so the log can still name the card.
std::string CurrentMountPath(const std::vector<Card>& cards, const Card& card) {
    for (const Card& now : cards) {
        if (now.device == card.device) {
            return now.mountPath;
        }
    }
    return card.mountPath;
}

}  // namespace

// Lists the cards, asks once for all of them, tests each for writing and starts one job per card;
// the results are judged later in OnFormatTimer. m_formatting stays set from the start of the
// timer until that check ends, and a second click in between is refused.
void CBriskoDlg::OnFormatSdCards() {
    if (m_formatting) {
        AppendLog("正在格式化SD卡，请稍后再操作！！", false);
        return;
    }
    SetLogText("开始定位SD卡...\r\n");
    const std::vector<Card> cards = m_env.system->ListCards();
    // Rebuilt before the empty check, so paths of cards pulled out since the last listing do not
    // stay behind.
    m_removableDrives.clear();
    for (const Card& card : cards) {
        m_removableDrives.push_back(card.mountPath);
    }
    if (cards.empty()) {
        AppendLog("定位失败，请先插入SD卡...", false);
        return;
    }
    std::string question;
    if (cards.size() == 1) {
        question =
            pl::str::Format("确认格式化可移动硬盘：%s盘\r\n\r\n  [注：SD卡大于32G无法格式化。]",
                            cards[0].mountPath.c_str());
    } else {
        question = "确认格式化多个可移动硬盘：\r\n";
        for (const Card& card : cards) {
            question += card.mountPath + "  ";
        }
        question += "盘\r\n\r\n  [注：SD卡大于32G无法格式化。]";
    }
    if (pl::ui::MessageBox(this, question, "格式化SD卡", pl::MB_OKCANCEL) != pl::IDOK) {
        AppendLog("取消格式化SD卡...", true);
        return;
    }
    // Read once, after the confirmation, and kept: CheckFormatResult compares against this text,
    // so changing the control during the format does not change what the cards are judged by.
    m_formatTarget = GetDlgItemText(IDC_FILE_SYSTEM);
    AppendLog("开始尝试格式化SD卡...", true);

    // Each run gets its own block, and each callback shares ownership of it. A job that ends after
    // the time bound, even when a new run has replaced m_formatJobs, still writes to its own run's
    // lists.
    auto jobs = std::make_shared<FormatJobs>();
    m_formatJobs = jobs;
    m_formatCards = cards;
    std::size_t failed = 0;
    for (const Card& card : cards) {
        if (!CheckDriveWritable(card.mountPath)) {
            ++failed;
            continue;
        }
        FileSystem fs;
        if (m_formatTarget.find("exFAT") != std::string::npos) {
            fs = FileSystem::ExFat;
        } else if (m_formatTarget.find("FAT32") != std::string::npos) {
            fs = FileSystem::Fat32;
        } else {
            continue;
        }
        {
            pl::Lock<pl::CriticalSection> lock(jobs->lock);
            // Entered before StartFormat: a callback that came first would find nothing to erase,
            // and the device would then stay in running until the bound. The lock is released
            // before the call, so a callback made inside it can take the lock.
            jobs->running.push_back(card.device);
        }
        // The device is captured by value because card refers to a local list that is gone when
        // this method returns. The callback touches only the job block, not the dialog.
        m_env.system->StartFormat(card, fs, [jobs, device = card.device](bool ok, std::string why) {
            pl::Lock<pl::CriticalSection> lock(jobs->lock);
            std::erase(jobs->running, device);
            if (!ok) {
                jobs->failures.emplace_back(device, std::move(why));
            }
        });
    }
    // failed counts only refused write tests. With three cards and one refusal, 1 < 3 still starts
    // the timer; only when every card is refused does the run end here.
    if (failed < cards.size()) {
        AppendLog("正在格式化，请稍后...", true);
        m_formatting = true;
        m_formatTicks = 0;
        m_formatStartMs = pl::GetClock().NowMs();
        SetTimer(5, 1000);
    } else {
        pl::ui::MessageBox(this, "格式化磁盘失败，请检测是否已连接", std::nullopt, pl::MB_OK);
        m_formatting = false;
    }
}

// Tests by opening the file for writing. modeNoTruncate keeps the contents of a Test.txt that is
// already there.
bool CBriskoDlg::CheckDriveWritable(const std::string& drive) {
    // A "Test.txt" that is a link (or a pipe) on the card is not followed:
    // the file would be made outside the card.
    const std::string path = drive + "\\Test.txt";
    pl::File file;
    if (IsLinkOrSpecialFile(path) ||
        !file.Open(path, pl::File::modeReadWrite | pl::File::modeCreate | pl::File::modeNoTruncate |
                             pl::File::shareDenyNone)) {
        AppendLog(pl::str::Format("磁盘 %s 尝试写入文件失败", drive.c_str()), true);
        return false;
    }
    return true;
}

void CBriskoDlg::OnFormatTimer() {
    // Five ticks raise the count from 0 to 5 and the next one passes, so the check starts about
    // six seconds after the format at the earliest. The count then stays at 5, so each later tick
    // looks at the jobs again.
    if (m_formatTicks != 5) {
        ++m_formatTicks;
        return;
    }
    // The sixth tick, or a later one while a format job still runs.
    std::vector<std::pair<std::string, std::string>> failures;
    std::vector<std::string> running;
    {
        // Both lists are copied under one lock, so they show the same moment, and the slow checks
        // below do not hold up the callbacks.
        pl::Lock<pl::CriticalSection> lock(m_formatJobs->lock);
        running = m_formatJobs->running;
        failures = m_formatJobs->failures;
    }
    // Returns only while a job runs and time is left: with a start at 5000 ms, ticks are turned
    // away until the clock reads 125000.
    if (!running.empty() && pl::GetClock().NowMs() - m_formatStartMs < kFormatBoundMs) {
        return;
    }
    // Stopped before the wait and the message box, so no further tick can start a second check
    // while this one is under way.
    KillTimer(5);
    m_formatTicks = 0;
    m_env.uiWait(1000);

    bool passed = true;
    const std::vector<Card> now = m_env.system->ListCards();
    for (const Card& listed : m_formatCards) {
        Card card = listed;
        card.mountPath = CurrentMountPath(now, listed);
        bool jobFailed = false;
        for (const auto& [device, why] : failures) {
            if (device == card.device) {
                AppendLog(pl::str::Format("磁盘: %s 格式化失败!(%s)", card.mountPath.c_str(),
                                          why.c_str()),
                          false);
                jobFailed = true;
            }
        }
        if (jobFailed) {
            passed = false;
            continue;
        }
        if (std::find(running.begin(), running.end(), card.device) != running.end()) {
            // Never judged while it is being formatted.
            AppendLog(pl::str::Format("磁盘: %s 格式化失败!(%d秒内未完成)", card.mountPath.c_str(),
                                      static_cast<int>(kFormatBoundMs / 1000)),
                      false);
            passed = false;
            continue;
        }
        // -1 is the answer for an empty folder, which is what a freshly formatted card should
        // give; any other result means files are still there.
        if (PatchScreenFolder(card.mountPath, CurrentScreenPatch(), LogFn()) == -1) {
            // The call stands left of && so that it runs and logs its result for this card even
            // when an earlier card has already failed.
            passed = CheckFormatResult(card) && passed;
        } else {
            AppendLog("磁盘存在有文件！！！", true);
            passed = false;
        }
    }
    if (passed) {
        AppendLog("格式化完成...", true);
        pl::ui::MessageBox(this, "格式化成功！！！", std::nullopt, pl::MB_OK);
    } else {
        pl::ui::MessageBox(this, "格式化失败！！！", std::nullopt, pl::MB_OK);
    }
    // Cleared last, after the message box: until then no new run can replace the card list, the
    // target or the job block used above.
    m_formatting = false;
}

// Free space serves only as a sign that the card can be read; the amount is not judged, so zero
// bytes passes too. A failed read gets one more try after 500 ms.
bool CBriskoDlg::CheckFormatResult(const Card& card) {
    std::optional<std::uint64_t> free = m_env.system->FreeBytes(card);
    if (!free) {
        m_env.uiWait(500);
        free = m_env.system->FreeBytes(card);
    }
    if (!free) {
        AppendLog(
            pl::str::Format("磁盘: %s 格式化失败!(读取磁盘空间信息失败)", card.mountPath.c_str()),
            false);
        return false;
    }
    // Judged by the file-system name alone: the mount path (the card's label)
    // in the description may hold the chosen name too.
    std::string fileSystem;
    const std::string description = DescribeDriveFileSystem(card, &fileSystem);
    // When the name could not be read, fileSystem is still empty and cannot contain a chosen name;
    // description then holds the reason for the log.
    if (fileSystem.find(m_formatTarget) != std::string::npos) {
        AppendLog(pl::str::Format("磁盘: %s 格式化成功", card.mountPath.c_str()), true);
        return true;
    }
    AppendLog(pl::str::Format("磁盘: %s 格式化失败!(%s,目标文件系统为:%s)", card.mountPath.c_str(),
                              description.c_str(), m_formatTarget.c_str()),
              false);
    return false;
}

// Returns a text for the log in every case, but writes fileSystem only when a name was read, so
// the caller passes in an empty string. The fresh listing tells a removed card apart from one
// whose file system cannot be read.
std::string CBriskoDlg::DescribeDriveFileSystem(const Card& card, std::string* fileSystem) {
    bool known = false;
    for (const Card& now : m_env.system->ListCards()) {
        known = known || now.device == card.device;
    }
    if (!known) {
        return "驱动器参数无效!";
    }
    const std::string name = m_env.system->FileSystemName(card);
    if (name.empty()) {
        return "获取驱动器文件系统失败!";
    }
    if (fileSystem != nullptr) {
        *fileSystem = name;
    }
    return pl::str::Format("驱动器 %s 的文件系统为:%s.", card.mountPath.c_str(), name.c_str());
}

}  // namespace brisko
