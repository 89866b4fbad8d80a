// The scan checks (see prompts/scannedsn.h).
#include "prompts/scannedsn.h"

#include <cjson/cJSON.h>

#include <cctype>
#include <memory>

#include "common/cjsonptr.h"
#include "pl/str.h"

namespace {

using qvcommon::Json;

// The text between the first and the last double quote of the item's
// printed form: a string's value, nothing for a number or a literal.
std::string QuotedValue(const cJSON* item) {
    // cJSON allocates the printed text and the caller must release it with cJSON_free; the deleter
    // covers the early returns.
    std::unique_ptr<char, decltype(&cJSON_free)> printed(cJSON_PrintUnformatted(item), &cJSON_free);
    if (!printed) {
        return {};
    }
    std::string_view s(printed.get());
    const auto first = s.find('"');
    const auto last = s.rfind('"');
    // Also catches a lone quote, where first and last are the same position and the length below
    // would wrap around.
    if (first == std::string_view::npos || last <= first) {
        return {};
    }
    return std::string(s.substr(first + 1, last - first - 1));
}

// Splits at each '#' and keeps empty pieces, so positions stay true: "A##C" gives "A", "" and "C".
// There is at least one piece even for an empty text, so the caller may read parts[0] unchecked.
std::vector<std::string> Segments(std::string_view text) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (true) {
        const auto pos = text.find('#', start);
        // At the last piece pos is npos, and the huge length that results is cut by substr to the
        // end of the text.
        out.emplace_back(text.substr(start, pos - start));
        if (pos == std::string_view::npos) {
            return out;
        }
        start = pos + 1;
    }
}

constexpr char kRescan[] = "SN输入有误,请重新扫描";

// One "%d" of sscanf: blanks, a sign, at least one digit. Values beyond int
// are clamped, which keeps them out of 0..255 as they should be.
bool ReadNumber(std::string_view s, std::size_t& pos, long& value) {
    while (pos < s.size() && std::isspace(static_cast<unsigned char>(s[pos])) != 0) {
        ++pos;
    }
    bool negative = false;
    if (pos < s.size() && (s[pos] == '+' || s[pos] == '-')) {
        negative = s[pos] == '-';
        ++pos;
    }
    const std::size_t digits = pos;
    value = 0;
    while (pos < s.size() && std::isdigit(static_cast<unsigned char>(s[pos])) != 0) {
        // Stops adding digits once the value has six of them, yet keeps consuming the rest:
        // "1234567" yields 123456 with pos after the 7. This avoids overflow and does not leave
        // digits behind for the caller.
        if (value < 100000) {
            value = value * 10 + (s[pos] - '0');
        }
        ++pos;
    }
    // A sign or blanks without a digit are no number.
    if (pos == digits) {
        return false;
    }
    value = negative ? -value : value;
    return true;
}

}  // namespace

// Tells three kinds of scan apart, in this order: JSON containing "cameraID", text split by '#',
// and a plain serial. The JSON test comes first because a JSON text may also contain a '#'. The
// function shows and logs nothing itself; the message and log pairs go back to the caller.
ScannedSn ParseScannedSn(std::string_view text, int segmentIndex) {
    ScannedSn out;
    if (text.find("cameraID") != std::string_view::npos) {
        Json root(cJSON_ParseWithLength(text.data(), text.size()));
        if (!root || !cJSON_IsObject(root.get())) {
            out.message = "二维码解析错误:root";
            // The whole scan is kept as the serial beside the complaint, so the caller can go on
            // with it.
            out.serial = std::string(text);
            return out;
        }
        const cJSON* item = cJSON_GetObjectItemCaseSensitive(root.get(), "cameraID");
        if (item == nullptr) {
            out.message = "二维码解析错误:sn";
            out.serial = std::string(text);
            return out;
        }
        out.serial = QuotedValue(item);
        if (out.serial.empty()) {
            out.message = kRescan;
        }
        return out;
    }
    if (text.find('#') != std::string_view::npos) {
        const std::vector<std::string> parts = Segments(text);
        // segmentIndex counts from 0, while the log text counts from 1. With index 1, "A#B#C"
        // gives "B", logged as segment 2. Index 0 or one beyond the last piece falls through to
        // the first segment below.
        if (segmentIndex > 0 && static_cast<std::size_t>(segmentIndex) < parts.size()) {
            out.serial = parts[static_cast<std::size_t>(segmentIndex)];
            out.logPairs.emplace_back(pl::str::Format("截取二维码中 第 %d 段 作为SN，截取的SN:%s",
                                                      segmentIndex + 1, out.serial.c_str()),
                                      std::string(text));
        }
        // With index 1, "A##C" finds an empty piece and falls back to "A"; both attempts are then
        // in the log pairs.
        if (out.serial.empty()) {
            out.serial = parts[0];
            out.logPairs.emplace_back(
                pl::str::Format(
                    "截取二维码中 第 %d 段 作为SN，但截取的是空的，重新截取第1段作为SN:%s",
                    segmentIndex + 1, out.serial.c_str()),
                std::string(text));
        }
        // Reached when the first segment is empty as well, as in "#B" with index 0. The caller
        // then gets a request to scan again and no serial.
        if (out.serial.empty()) {
            out.message = kRescan;
            out.logPairs.emplace_back(kRescan, std::string(text));
        }
        return out;
    }
    out.serial = std::string(text);
    return out;
}

// Returns the refusal text, or an empty string when the shape is right. Of the 12 characters the
// first eight must equal todayYmd; the last four may be anything.
std::string CheckBrandSerialShape(std::string_view serial, std::string_view todayYmd) {
    if (serial.size() != 12) {
        return "SN长度有误，请输入正确的SN";
    }
    if (serial.substr(0, 8) != todayYmd) {
        return "SN码的日期与当前日期不一致，请更新SN条码";
    }
    return {};
}

bool IsValidIpv4(std::string_view text) {
    std::size_t pos = 0;
    for (int i = 0; i < 4; ++i) {
        if (i > 0) {
            if (pos >= text.size() || text[pos] != '.') {
                return false;
            }
            ++pos;
        }
        long value = 0;
        if (!ReadNumber(text, pos, value) || value < 0 || value > 255) {
            return false;
        }
    }
    return pos == text.size();
}

bool IsPercent(int value) {
    return value >= 0 && value <= 100;
}
