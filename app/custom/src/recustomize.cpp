// The customisation again, as one operation (see custom/recustomize.h).
#include <string>

#include "custom/batterydisplay.h"
#include "custom/capabilities.h"
#include "custom/oemcustom.h"
#include "custom/recordstream.h"
#include "custom/recustomize.h"
#include "session/devtestsession.h"
#include "session/sessionoutput.h"

namespace custom {
namespace {

// Hands `passed` back unchanged, so a caller can report a step and fold its result into a running
// total in one expression. The status line gets a text either way; the session output's failed
// list gets one only on failure.
bool Outcome(CDevTestSession& s, bool passed, const char* passText, const char* failText) {
    const std::string text = passed ? passText : failText;
    s.ShowStatus(text);
    if (!passed) {
        s.Output().Failed(text);
    }
    return passed;
}

// Names one switched-on part whose own verdict is nonzero. It only reports: the caller has already
// recorded the overall failure, so nothing is returned.
void FailedPart(CDevTestSession& s, int on, const CDevTestSession::Flag& verdict,
                const char* text) {
    if (on == 1 && verdict.load() != 0) {
        s.ShowStatus(text);
        s.Output().Failed(text);
    }
}

}  // namespace

bool RecustomizeAll(CDevTestSession& s) {
    s.Output().SessionLog("重新定制OEM参数、能力集、灯板电平、电量显示");
    bool all = true;
    const int oem = CustomizeOem(s);
    if (oem == 0) {
        s.ShowStatus("custom_oem文件参数更改成功");
    } else if (oem != 1) {  // 1: nothing configured, nothing sent
        all = false;
        s.ShowStatus("custom_oem文件参数更改失败");
        s.Output().Failed("custom_oem文件参数更改失败");
        FailedPart(s, s.bChangeSound, s.m_nChangeSoundResult, "声音切换失败!");
        FailedPart(s, s.badvanced, s.m_nAdvancedResult, "高级参数设置失败!");
        FailedPart(s, s.bYTParam, s.m_nYTCustomResult, "云台定制设置失败!");
    }
    if (s.m_run.iSetCapabilities != 0) {
        // The step stands to the left of `&& all` on purpose. With `all` first, short-circuiting
        // would skip this customisation once an earlier one had failed; in this order it still
        // runs, and a false `all` stays false.
        all = Outcome(s, SetCapabilitiesParam(s) == 0, "能力集定制成功!", "能力集定制失败!") && all;
    }
    if (s.bPowerShow == 1) {
        std::string message;
        all = Outcome(s, CustomizeBatteryDisplay(s, s.iPowerShowIndex == 0, message),
                      "电量显示定制成功", "电量显示定制失败") &&
              all;
    }
    if (s.bVideoStreamSet == 1) {
        std::string message;
        all =
            Outcome(s,
                    CustomizeRecordStream(s, s.iVideoStreamSetIndex == 0 ? "main" : "sub", message),
                    "录像码流定制成功", "录像码流定制失败") &&
            all;
    }
    return all;
}

// The last bar decides: "a|b|c" gives "c", and "a|" gives an empty string. Text without a bar
// comes back whole, and so does text whose only bar is its first character, so "|b" stays "|b".
std::string LastFieldAfterBar(const std::string& text) {
    const std::size_t bar = text.rfind('|');
    if (bar == std::string::npos || bar == 0) {
        return text;
    }
    return text.substr(bar + 1);
}

}  // namespace custom
