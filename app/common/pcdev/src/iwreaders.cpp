// Readers of iw's output (see pcdev/wifibackend.h). iw prints an SSID's
// bytes as they are when printable, a blank inside the name as a blank, and
// every other byte (a backslash, a blank at either end, bytes outside
// printable ASCII) as "\xNN" with lower-case hex.
#include <string>
#include <string_view>

#include "pcdev/wifibackend.h"
#include "pl/str.h"

namespace pcdev {

namespace {

char Lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// The lines of a text, without their line ends.
template <class F>
void ForEachLine(std::string_view text, F f) {
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        f(line);
        if (end == std::string_view::npos) {
            break;
        }
        text.remove_prefix(end + 1);
    }
}

// "-45 dBm" or "-45.00 dBm": the whole dBm (the fraction dropped). iw prints
// at most a few digits; a longer number is not a signal.
bool ParseDbm(std::string_view text, int& dbm) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
        text.remove_prefix(1);
    }
    bool negative = false;
    if (!text.empty() && text.front() == '-') {
        negative = true;
        text.remove_prefix(1);
    }
    int value = 0;
    int digits = 0;
    while (!text.empty() && text.front() >= '0' && text.front() <= '9') {
        if (++digits > 4) {
            return false;
        }
        value = value * 10 + (text.front() - '0');
        text.remove_prefix(1);
    }
    if (digits == 0) {
        return false;
    }
    if (!text.empty() && text.front() == '.') {
        text.remove_prefix(1);
        while (!text.empty() && text.front() >= '0' && text.front() <= '9') {
            text.remove_prefix(1);
        }
    }
    if (text.substr(0, 4) != " dBm") {
        return false;
    }
    dbm = negative ? -value : value;
    return true;
}

bool StartsWith(std::string_view text, std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

// The printed SSID of a "\tSSID: name" line (iw puts one blank after the
// colon).
std::string_view SsidText(std::string_view line) {
    std::string_view text = line.substr(6);
    if (!text.empty() && text.front() == ' ') {
        text.remove_prefix(1);
    }
    return text;
}

}  // namespace

std::string UnescapeIwSsid(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 3 < text.size() && text[i + 1] == 'x') {
            const int high = pl::str::HexDigit(text[i + 2]);
            const int low = pl::str::HexDigit(text[i + 3]);
            if (high >= 0 && low >= 0) {
                out += static_cast<char>((high << 4) | low);
                i += 3;
                continue;
            }
        }
        out += text[i];
    }
    return out;
}

bool SsidEqualsIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (Lower(a[i]) != Lower(b[i])) {
            return false;
        }
    }
    return true;
}

bool ParseIwLinkSignal(std::string_view output, std::string_view ssid, int& dbm) {
    bool connected = false;
    bool found = false;
    bool haveSsid = false;
    bool sameSsid = false;
    int signal = 0;
    ForEachLine(output, [&](std::string_view line) {
        if (StartsWith(line, "Connected to ")) {
            connected = true;
        } else if (connected && !found && StartsWith(line, "\tsignal:")) {
            found = ParseDbm(line.substr(8), signal);
        } else if (connected && !haveSsid && StartsWith(line, "\tSSID:")) {
            haveSsid = true;
            sameSsid = UnescapeIwSsid(SsidText(line)) == ssid;
        }
    });
    if (!found || !sameSsid) {
        return false;
    }
    dbm = signal;
    return true;
}

bool StrongestScanSignal(std::string_view output, std::string_view ssid, int& dbm) {
    bool any = false;
    // The entry being read: its signal and first SSID.
    bool inEntry = false, haveSignal = false, haveSsid = false;
    int signal = 0;
    std::string name;
    const auto closeEntry = [&] {
        if (inEntry && haveSignal && haveSsid && SsidEqualsIgnoringCase(name, ssid) &&
            (!any || signal > dbm)) {
            dbm = signal;
            any = true;
        }
        inEntry = haveSignal = haveSsid = false;
    };
    ForEachLine(output, [&](std::string_view line) {
        if (StartsWith(line, "BSS ")) {
            closeEntry();
            inEntry = true;
        } else if (inEntry && !haveSignal && StartsWith(line, "\tsignal:")) {
            haveSignal = ParseDbm(line.substr(8), signal);
        } else if (inEntry && !haveSsid && StartsWith(line, "\tSSID:")) {
            name = UnescapeIwSsid(SsidText(line));
            haveSsid = true;
        }
    });
    closeEntry();
    return any;
}

}  // namespace pcdev
