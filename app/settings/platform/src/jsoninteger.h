// jsoninteger.h - the exact decimal text of a JSON number that holds an
// integer, as the platform's ids ("ownerId", "producterId") are sent.
// cJSON's valueint saturates at INT_MAX. Below 2^53 the double is the
// integer that was sent; from 2^53 on one double stands for several integers
// (9007199254740993 parses as ...992). Such values, fractions and anything
// that is not a number count as missing ("").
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
        std::fabs(value) >= 9007199254740992.0) {
        return {};
    }
    return std::to_string(static_cast<long long>(value));
}

}  // namespace qvplatform
