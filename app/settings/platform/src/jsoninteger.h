// jsoninteger.h - the exact decimal text of a JSON number that holds an
// integer, as the platform's ids ("ownerId", "producterId") are sent.
// cJSON's valueint saturates at INT_MAX; the double is exact up to 2^53, so
// anything larger, fractional or not a number counts as missing ("").
#pragma once

#include <cjson/cJSON.h>

#include <cmath>
#include <string>

namespace qvplatform {

inline std::string JsonIntegerText(const cJSON* item) {
    if (!cJSON_IsNumber(item)) {
        return {};
    }
    const double value = item->valuedouble;
    if (!std::isfinite(value) || std::floor(value) != value ||
        std::fabs(value) > 9007199254740992.0) {
        return {};
    }
    return std::to_string(static_cast<long long>(value));
}

}  // namespace qvplatform
