// brisko/title.h - the main dialog's title from the program's version.
#pragma once

#include <string>
#include <string_view>

namespace brisko {

// "一键配置工具 V%d.%d.%d.%d " (CP936, a blank at the end) from a
// ProductVersion text: blanks removed, split at "." into at most four
// numbers, missing ones 0 ("1.2" gives V1.2.0.0, "" V0.0.0.0).
std::string MakeDialogTitle(std::string_view productVersion);

}  // namespace brisko
