// The session's device-information readers and rules (see
// session/deviceinfo.h).
#include "session/deviceinfo.h"

#include "sessionjson.h"

#include <cctype>
#include <memory>
#include <regex>

#include "pl/str.h"

namespace {

// Text that does not parse and valid JSON that is no object, such as "[1]", both give an empty
// pointer, so callers need only one check.
qvsession::Json ParseObject(std::string_view reply) {
    qvsession::Json root = qvsession::ParseJson(std::string(reply));
    if (root && !cJSON_IsObject(root.get())) {
        root.reset();
    }
    return root;
}

// A member without text gives nullopt, which keeps it apart from one that is present but empty.
std::optional<std::string> Text(const cJSON* object, const char* name) {
    const char* value = qvsession::StringMember(object, name);
    if (value == nullptr) {
        return std::nullopt;
    }
    return std::string(value);
}

// An empty search text matches everything. If it is longer than the text, the loop never runs and
// the result is false. The casts are needed because tolower is undefined for negative char values.
bool ContainsNoCase(std::string_view text, std::string_view what) {
    if (what.empty()) {
        return true;
    }
    for (size_t i = 0; i + what.size() <= text.size(); ++i) {
        bool same = true;
        for (size_t k = 0; k < what.size() && same; ++k) {
            same = std::tolower(static_cast<unsigned char>(text[i + k])) ==
                   std::tolower(static_cast<unsigned char>(what[k]));
        }
        if (same) {
            return true;
        }
    }
    return false;
}

}  // namespace

DeviceInfoFields ParseCameraDeviceInfo(std::string_view reply) {
    DeviceInfoFields f;
    qvsession::Json root = ParseObject(reply);
    if (!root) {
        return f;
    }
    f.parsed = true;
    f.serial = Text(root.get(), "serialNumber");
    f.firmware = Text(root.get(), "firmwareVersion");
    f.model = Text(root.get(), "model");
    f.releaseDate = Text(root.get(), "firmwareReleaseDate");
    f.wiredMac = Text(root.get(), "macAddress").value_or("");
    std::optional<std::string> wireless = Text(root.get(), "wirelessMacAddress");
    // wirelessMacOnly keeps what the first key gave, while wirelessMac may come from the second.
    // The fallback runs only if the first member is absent; a present but empty one is kept.
    f.wirelessMacOnly = wireless.value_or("");
    if (!wireless) {
        wireless = Text(root.get(), "wmacAddress");
    }
    f.wirelessMac = wireless.value_or("");
    return f;
}

DeviceInfoFields ParseGatewayDeviceInfo(std::string_view reply) {
    DeviceInfoFields f;
    qvsession::Json root = ParseObject(reply);
    if (!root) {
        return f;
    }
    f.parsed = true;
    f.serial = Text(root.get(), "UID");
    f.firmware = Text(root.get(), "FWVersion");
    f.model = Text(root.get(), "DeviceModel");
    return f;
}

bool UseGatewayTestDevice(std::string_view softwareVersion, std::string_view deviceType) {
    if (deviceType.find("GATEWAY") == std::string_view::npos) {
        return false;
    }
    // Only the number before the first dot counts: "3.1" gives 3 and passes, "2.9" gives 2 and
    // does not. Without a dot, substr takes the whole text.
    const size_t dot = softwareVersion.find('.');
    return pl::str::AtoI(softwareVersion.substr(0, dot)) > 2;
}

// The length picks the rule. The wkb flag matters only for lengths other than 0, 14 and 20, so it
// cannot rescue a 20-character ID with bad content.
DeviceIdVerdict JudgeDeviceId(std::string_view id, std::string_view dlwHead, bool wkb) {
    if (id.empty()) {
        // Checked before the bWKB rule: a camera without an ID must never
        // pass without label or record.
        return DeviceIdVerdict::Empty;
    }
    if (id.size() == 20) {
        const std::string_view tail = id.substr(16);
        // Either the last four characters match, or the first four occur anywhere in dlwHead,
        // ignoring case.
        if (tail == "111A" || tail == "111a" || ContainsNoCase(dlwHead, id.substr(0, 4))) {
            return DeviceIdVerdict::Valid;
        }
        return DeviceIdVerdict::BadContent;
    }
    if (id.size() == 14) {
        // The parts add up to 14 characters: "A01C0123456789" matches, but a 0 in fourth place or
        // a leading "H1" does not. The static object is compiled once.
        static const std::regex kPattern("(?!H1)[A-Z][0-9A-Z]{2}[1-9A-C][0-9]{10}",
                                         std::regex::ECMAScript);
        return std::regex_match(id.begin(), id.end(), kPattern) ? DeviceIdVerdict::Valid
                                                                : DeviceIdVerdict::NoMatch;
    }
    return wkb ? DeviceIdVerdict::WkbAccepted : DeviceIdVerdict::BadLength;
}

// Up to 30 characters stay on one line. Longer IDs are cut every 20, but a rest of up to 24 stays
// whole, so the last line never has fewer than 5 characters: 44 gives 20 and 24, 45 gives 20, 20
// and 5.
std::vector<std::string> DeviceIdOverlayLines(std::string_view id) {
    std::vector<std::string> lines;
    if (id.size() <= 30) {
        lines.push_back("ID: " + std::string(id));
        return lines;
    }
    lines.push_back("ID: " + std::string(id.substr(0, 20)));
    std::string_view rest = id.substr(20);
    while (rest.size() > 24) {
        lines.emplace_back(rest.substr(0, 20));
        rest.remove_prefix(20);
    }
    lines.emplace_back(rest);
    return lines;
}
