// The finish's prompt seam (see session/prompts.h): the retest prompt, the
// label prompt and the serial-number entry.
#include <atomic>
#include <mutex>

#include "common/logfile.h"
#include "pl/win.h"
#include "session/prompts.h"

namespace {

std::mutex g_mutex;  // guards the three functions; held only to copy them
RetestPrompt g_retest;
LabelTipsPrompt g_labelTips;
SerialEntryPrompt g_serialEntry;
std::atomic<bool> g_retestNoticed{false};
std::atomic<bool> g_labelTipsNoticed{false};
std::atomic<bool> g_serialNoticed{false};

constexpr size_t kEntryCap = 31;

// exchange sets the flag and returns its old value in one step, so sessions arriving together
// still write a single line.
void NoticeOnce(std::atomic<bool>& noticed, const char* line) {
    if (!noticed.exchange(true)) {
        WriteLog(line);
    }
}

// The caller runs the copy after the lock is gone. An open prompt thus blocks no other session,
// and it stays valid if another is installed meanwhile.
template <typename F>
F Copy(const F& installed) {
    std::lock_guard<std::mutex> lock(g_mutex);
    return installed;
}

}  // namespace

void SetRetestPrompt(RetestPrompt prompt) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_retest = std::move(prompt);
}

void SetLabelTipsPrompt(LabelTipsPrompt prompt) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_labelTips = std::move(prompt);
}

void SetSerialEntryPrompt(SerialEntryPrompt prompt) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_serialEntry = std::move(prompt);
}

int ShowRetestPrompt(const RetestPromptArgs& args) {
    const RetestPrompt prompt = Copy(g_retest);
    if (!prompt) {
        NoticeOnce(g_retestNoticed, "失败重试窗口未安装");
        // FinishFailed takes this as no retest and goes on to count the failure.
        return pl::IDCANCEL;
    }
    // Any answer but IDOK becomes IDCANCEL, so callers have two cases to handle.
    return prompt(args) == pl::IDOK ? pl::IDOK : pl::IDCANCEL;
}

int ShowLabelTipsPrompt(int window, const std::string& deviceId) {
    const LabelTipsPrompt prompt = Copy(g_labelTips);
    if (!prompt) {
        NoticeOnce(g_labelTipsNoticed, "标签提示窗口未安装");
        return pl::IDCANCEL;
    }
    return prompt(window, deviceId);
}

std::string ShowSerialEntryPrompt(int window, const std::string& deviceId) {
    const SerialEntryPrompt prompt = Copy(g_serialEntry);
    if (!prompt) {
        NoticeOnce(g_serialNoticed, "流水号输入窗口未安装");
        return {};
    }
    std::string serial = prompt(window, deviceId);
    // The cap counts bytes: 40 ASCII characters keep their first 31.
    if (serial.size() > kEntryCap) {
        serial.resize(kEntryCap);
    }
    return serial;
}

namespace sessiontest {
// Resets only the notice flags; installed prompts stay in place.
void ResetFinishPromptNotices() {
    g_retestNoticed = false;
    g_labelTipsNoticed = false;
    g_serialNoticed = false;
}
}  // namespace sessiontest
