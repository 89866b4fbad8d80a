// Internal: the Windows dialog and Chinese face names the programs use
// (CP936); each maps to the CJK face that ships with the station.
#pragma once

#include <string>
#include <vector>

namespace pl::ui::detail {

const std::vector<std::string>& WindowsFaces();

}  // namespace pl::ui::detail
