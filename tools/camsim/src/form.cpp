// Form decoding for the simulators (camsim/form.h).
#include "camsim/form.h"

namespace camsim {
namespace {

// Turns URL-encoded form text into name and value pairs. DecodeForm cuts the body at each '&' and
// each part at its first '=', and only then lets FormDecode undo the escapes, so an encoded %26 or
// %3D stays inside its name or value.
int HexValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

}  // namespace

std::string FormDecode(std::string_view text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '+') {
            out += ' ';
        } else if (c == '%' && i + 2 < text.size() && HexValue(text[i + 1]) >= 0 &&
                   HexValue(text[i + 2]) >= 0) {
            out += static_cast<char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2]));
            i += 2;
        } else {
            // A '%' without two hex digits after it is kept as it stands: "5%" stays "5%", while
            // "%41" becomes "A".
            out += c;
        }
    }
    return out;
}

FormFields DecodeForm(std::string_view body) {
    FormFields fields;
    while (!body.empty()) {
        const size_t amp = body.find('&');
        const std::string_view part = body.substr(0, amp);
        // Empty parts are skipped, so "a=1&&b" yields a with "1" and b with an empty value.
        if (!part.empty()) {
            const size_t eq = part.find('=');
            fields.emplace_back(
                FormDecode(part.substr(0, eq)),
                eq == std::string_view::npos ? "" : FormDecode(part.substr(eq + 1)));
        }
        if (amp == std::string_view::npos) {
            break;
        }
        body.remove_prefix(amp + 1);
    }
    return fields;
}

}  // namespace camsim
