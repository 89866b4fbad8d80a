// pl/ui/qtext.h: the one border between the programs' CP936 texts and Qt.
//
// Qt never sees a narrow string directly: QString::fromLocal8Bit assumes the
// UTF-8 locale and garbles GBK, so every text goes through pl::cp. Callable
// from any thread.
#pragma once

#include <QString>
#include <string>
#include <string_view>

namespace pl::ui {

QString Q(std::string_view cp936);
std::string FromQ(const QString& text);

}  // namespace pl::ui
