// The main dialog's title (brisko/title.h).
#include "brisko/title.h"

#include "pl/str.h"

namespace brisko {

// Blanks are dropped before the split, and missing parts stay 0: "1. 2.3" gives V1.2.3.0. Parts
// after the fourth are ignored, so "1.2.3.4.5" shows as V1.2.3.4.
std::string MakeDialogTitle(std::string_view productVersion) {
    std::string text;
    for (char c : productVersion) {
        if (c != ' ') {
            text += c;
        }
    }
    int parts[4] = {0, 0, 0, 0};
    const std::vector<std::string> pieces = pl::str::Split(text, '.');
    for (std::size_t i = 0; i < pieces.size() && i < 4; ++i) {
        parts[i] = pl::str::AtoI(pieces[i]);
    }
    return pl::str::Format("一键配置工具 V%d.%d.%d.%d ", parts[0], parts[1], parts[2], parts[3]);
}

}  // namespace brisko
