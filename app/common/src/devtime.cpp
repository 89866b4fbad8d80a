// Camera time texts and the GBK-safe byte cut (see common/devtime.h).
#include "common/devtime.h"

#include <algorithm>
#include <cstdio>
#include <ctime>

#include "pl/codepage.h"

std::string DeviceTimeToText(int64_t seconds) {
    if (seconds < 0) {
        return {};
    }
    const time_t t = static_cast<time_t>(seconds);
    tm local{};
    if (localtime_r(&t, &local) == nullptr) {
        return {};
    }
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d-%02d-%02d", local.tm_year + 1900,
                  local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
    return text;
}

namespace {

// The leading decimal digits of text[from, from + count).
int Field(std::string_view text, size_t from, size_t count) {
    int value = 0;
    for (size_t i = from; i < from + count; ++i) {
        if (text[i] < '0' || text[i] > '9') {
            break;
        }
        value = value * 10 + (text[i] - '0');
    }
    return value;
}

}  // namespace

int64_t ParseQuotedDeviceTime(std::string_view text) {
    constexpr size_t kLastPosition = 19;  // the second's second digit
    if (text.size() <= kLastPosition) {
        return -1;
    }
    tm local{};
    local.tm_year = Field(text, 1, 4) - 1900;
    local.tm_mon = Field(text, 6, 2) - 1;
    local.tm_mday = Field(text, 9, 2);
    local.tm_hour = Field(text, 12, 2);
    local.tm_min = Field(text, 15, 2);
    local.tm_sec = Field(text, 18, 2);
    local.tm_isdst = -1;
    return static_cast<int64_t>(mktime(&local));
}

void CutTextBytes(std::string& text, size_t start, size_t count) {
    if (start >= text.size() || count == 0) {
        text.clear();
        return;
    }
    const std::string_view rest = std::string_view(text).substr(start);
    size_t keep = 0;
    while (keep < count && keep < rest.size()) {
        keep += pl::cp::CharLength(rest, keep);
    }
    // The walk stops after a whole character: at count, or at count + 1 when
    // the last byte inside the count was a lead byte.
    keep = std::min(keep, rest.size());
    text = std::string(rest.substr(0, keep));
}
