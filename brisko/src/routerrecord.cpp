// The router record's field rule and router types (brisko/routerrecord.h).
#include "brisko/routerrecord.h"

#include <cstring>

#include "pl/codepage.h"

namespace brisko {

// Copies at most width - 1 bytes and ends them with a zero: ten ASCII letters into width 8 leave
// seven. The cut falls on a character boundary, so no double-byte character is halved.
void CutTextBytes(char* field, std::size_t width, std::string_view value) {
    if (width == 0) {
        return;
    }
    const std::size_t n = pl::cp::CutAtCharBoundary(value, width - 1);
    std::memcpy(field, value.data(), n);
    field[n] = '\0';
}

bool IsRouterModel(std::string_view model) {
    return model == "REPEATER" || model == "GATEWAY" || model == "T9M-4G" || model == "T9M-2";
}

// Matches by prefix, unlike IsRouterModel: "T9M-2X" passes only here.
bool IsGatewayModel(std::string_view model) {
    return model.starts_with("T9M-4G") || model.starts_with("T9M-2");
}

}  // namespace brisko
