// Form bodies and queries ("a=1&b=x+y%26z") as the simulators read them.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace camsim {

using FormFields = std::vector<std::pair<std::string, std::string>>;

// "+" as a space, "%XX" as its byte; a "%" without two hex digits stays.
std::string FormDecode(std::string_view text);

// The fields in order, empty parts skipped; a part without "=" has an
// empty value.
FormFields DecodeForm(std::string_view body);

}  // namespace camsim
