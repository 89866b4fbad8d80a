// The settings window's pure rules (settings/windowrules.h).
#include "settings/windowrules.h"

#include <cstdio>

#include "pl/codepage.h"
#include "pl/str.h"
#include "settings/texthelpers.h"

namespace cfg {
namespace {

// The leading decimal digits of a version part (no sign), capped.
int LeadingDigits(std::string_view text) {
    long long value = 0;
    for (std::size_t i = 0; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        value = value * 10 + (text[i] - '0');
        if (value > 2147483647LL) {
            value = 2147483647LL;
        }
    }
    return static_cast<int>(value);
}

constexpr std::string_view kQuestionTail =
    " 设备\n\n是,请点击 是，否,请点击 否\n\n提示：若设备类型有误，请重新选择配置文件";

}  // namespace

std::array<int, 4> SplitProductVersion(std::string_view version) {
    std::string compact;
    for (char c : version) {
        if (c != ' ') {
            compact.push_back(c);
        }
    }
    std::array<int, 4> parts{0, 0, 0, 0};
    std::size_t start = 0;
    for (int n = 0; n < 4 && start <= compact.size(); ++n) {
        std::size_t dot = compact.find('.', start);
        std::string_view part = std::string_view(compact).substr(
            start, dot == std::string::npos ? std::string::npos : dot - start);
        parts[n] = LeadingDigits(part);
        if (dot == std::string::npos) {
            break;
        }
        start = dot + 1;
    }
    return parts;
}

std::string SettingsWindowTitle(std::string_view productVersion) {
    const std::array<int, 4> v = SplitProductVersion(productVersion);
    char buf[160];
    std::snprintf(buf, sizeof buf, "Quorvex-Mult%sVersion %d.%d.%d.%d ", " 外发 ", v[0], v[1], v[2],
                  v[3]);
    return buf;
}

bool VersionTextAccepted(std::string_view version) {
    if (version.empty()) {
        return true;
    }
    std::size_t dots = 0;
    for (char c : version) {
        dots += c == '.' ? 1 : 0;
    }
    return dots + 1 >= 3;
}

bool ReleaseDateAccepted(std::string_view date) {
    return !date.empty() && date.find('T') != std::string_view::npos &&
           date.find('-') != std::string_view::npos;
}

int ParseSignalStandard(std::string_view text) {
    return pl::str::AtoI(text);
}

bool SignalStandardAccepted(int value) {
    return value < 0 && value >= -99;
}

bool HasForbiddenNameChars(std::string_view name) {
    return CleanCustomerName(name) != name;
}

namespace {

// One pass over the name: forbidden characters out, double-byte characters
// kept whole.
std::string CleanOnce(std::string_view name) {
    constexpr std::string_view kForbidden = "*\\:/?\"<>|";
    std::string out;
    for (std::size_t i = 0; i < name.size(); ++i) {
        // A double-byte character only with a valid trail byte: a stray lead
        // byte must not carry a forbidden character through.
        if (pl::cp::CharLength(name, i) == 2) {
            out.push_back(name[i]);
            out.push_back(name[i + 1]);
            ++i;
            continue;
        }
        if (kForbidden.find(name[i]) == std::string_view::npos) {
            out.push_back(name[i]);
        }
    }
    return out;
}

}  // namespace

std::string CleanCustomerName(std::string_view name) {
    // Until nothing changes: a removed character can bring a stray lead byte
    // next to another one, and the two then read as one character hiding
    // the byte after them.
    std::string cleaned = CleanOnce(name);
    for (std::string next = CleanOnce(cleaned); next != cleaned; next = CleanOnce(cleaned)) {
        cleaned = std::move(next);
    }
    return cleaned;
}

std::string DeviceTypeQuestion(std::string_view devType) {
    const std::string head = "请确认当前测试的设备是否为 ";
    if (devType.substr(0, 2) == "4G") {
        return head + "4G" + std::string(kQuestionTail);
    }
    struct Known {
        std::string_view name;
        std::string_view shown;
    };
    static const Known kKnown[] = {{"Wireless_Panoramic", "无线全景"},
                                   {"Wireless", "纯无线"},
                                   {"Wire", "只支持有线"},
                                   {"Wire_Wireless", "无线(带网口)"}};
    for (const Known& k : kKnown) {
        if (devType == k.name) {
            return head + std::string(k.shown) + std::string(kQuestionTail);
        }
    }
    std::string local;
    Utf8ToGbk(pl::Utf8String::FromBytes(std::string(devType)), local);
    return head + local + std::string(kQuestionTail);
}

}  // namespace cfg
