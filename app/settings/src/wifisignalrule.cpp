// The Wi-Fi signal rule's texts (see settings/wifisignalrule.h).
#include "settings/wifisignalrule.h"

#include "pl/str.h"
#include "settings/windowrules.h"

namespace cfg {

// Keeps -99 to -1 as stored; 0, 5 or -100 all show as -39.
int ShownWifiSignalStandard(int stored) {
    return stored >= 0 || stored < -99 ? -39 : stored;
}

// Blank input stays empty instead of turning into a number. The parsed number is not range-checked
// here, so the -39 fallback does not apply.
std::string NormalisedWifiSignalStandard(std::string_view typed) {
    const std::string text = pl::str::Trim(typed);
    if (text.empty()) {
        return text;
    }
    return std::to_string(ParseSignalStandard(text));
}

std::string WifiSignalHint(int rule, std::string_view name, std::string_view standard) {
    const std::string value = NormalisedWifiSignalStandard(standard);
    // Any non-zero rule names the hotspot; with 0 the name is ignored.
    if (rule != 0) {
        return pl::str::Format(
            "设置结果提示：搜索指定热点[%s]，其信号强度 达到 \"%s\"，就认为wifi信号测试合格",
            pl::str::Trim(name).c_str(), value.c_str());
    }
    return pl::str::Format(
        "设置结果提示：只要有某个热点的信号强度值 达到 \"%s\"，就认为wifi信号测试合格",
        value.c_str());
}

}  // namespace cfg
