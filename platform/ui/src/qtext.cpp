// The CP936/UTF-16 border with Qt (qtext.h).
#include "pl/ui/qtext.h"

#include "pl/codepage.h"

namespace pl::ui {

// Converts text between CP936 and Qt's UTF-16, viewing QChar and char16_t buffers as one another
// and passing explicit lengths instead of relying on a terminator.
QString Q(std::string_view cp936) {
    std::u16string u = cp::ToUtf16(cp936, cp::ACP);
    return QString(reinterpret_cast<const QChar*>(u.data()), static_cast<qsizetype>(u.size()));
}

std::string FromQ(const QString& text) {
    return cp::FromUtf16(std::u16string_view(reinterpret_cast<const char16_t*>(text.utf16()),
                                             static_cast<std::size_t>(text.size())),
                         cp::ACP);
}

}  // namespace pl::ui
