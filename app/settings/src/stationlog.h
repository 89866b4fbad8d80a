// The failure lines of the configuration layer (see settings/stationini.h,
// SetLogSink). Internal to qvsettings_model.
#pragma once

#include <string_view>

#include "settings/stationkeys.h"

namespace cfg::detail {

void LogLine(std::string_view line);
// "写入配置失败: [section] key": a write that did not reach the file.
void LogWriteFailure(std::string_view section, std::string_view key);
// A programming error: the key, the operation and why it was refused.
void LogMisuse(const Key& key, std::string_view operation, std::string_view why);

}  // namespace cfg::detail
