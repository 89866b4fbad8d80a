// The session's prompt seam (see session/prompts.h).
#include "session/prompts.h"

#include <atomic>
#include <mutex>

#include "common/logfile.h"
#include "pl/win.h"

namespace {

std::mutex g_mutex;  // guards the two functions; held only to copy them
CheckCodePrompt g_checkCode;
LabelIdScanPrompt g_labelScan;
std::atomic<bool> g_checkCodeNoticed{false};
std::atomic<bool> g_labelScanNoticed{false};

void NoticeOnce(std::atomic<bool>& noticed, const char* line) {
    if (!noticed.exchange(true)) {
        WriteLog(line);
    }
}

constexpr size_t kScanCap = 31;

}  // namespace

void SetCheckCodePrompt(CheckCodePrompt prompt) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_checkCode = std::move(prompt);
}

void SetLabelIdScanPrompt(LabelIdScanPrompt prompt) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_labelScan = std::move(prompt);
}

int ShowCheckCodePrompt(const CheckCodePromptArgs& args) {
    CheckCodePrompt prompt;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        prompt = g_checkCode;
    }
    if (!prompt) {
        NoticeOnce(g_checkCodeNoticed, "校验码窗口未安装");
        return pl::IDCANCEL;
    }
    return prompt(args) == pl::IDOK ? pl::IDOK : pl::IDCANCEL;
}

std::string ShowLabelIdScan(int window, const std::string& deviceId) {
    LabelIdScanPrompt prompt;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        prompt = g_labelScan;
    }
    if (!prompt) {
        NoticeOnce(g_labelScanNoticed, "标签ID扫描窗口未安装");
        return {};
    }
    std::string scanned = prompt(window, deviceId);
    if (scanned.size() > kScanCap) {
        scanned.resize(kScanCap);
    }
    return scanned;
}

namespace sessiontest {
void ResetPromptNotices() {
    g_checkCodeNoticed = false;
    g_labelScanNoticed = false;
}
}  // namespace sessiontest
