// Internal: the texts and number forms the designer's windows share.
//
// The windows speak the station's code page (CP936, through the window
// layer); the template model keeps UTF-8. Conversions happen here, at the
// window border, and nowhere else.
#pragma once

#include <string>
#include <string_view>

#include "pl/codepage.h"
#include "report/model.h"
#include "report/units.h"

namespace reportdesk::text {

// The application title: caption of every message box of the program.
inline constexpr const char* kCaption = "Pagewright";

inline std::string Gbk(std::string_view utf8) {
    return pl::cp::Convert(utf8, pl::cp::UTF8, pl::cp::ACP);
}
inline std::string Utf8(std::string_view gbk) {
    return pl::cp::Convert(gbk, pl::cp::ACP, pl::cp::UTF8);
}

// A length for an edit field: at most two decimals ("2", "12.5", "37.25").
std::string Decimal(double value, int decimals = 2);
// Template pixels as millimetres for an edit field.
inline std::string Mm(double px) {
    return Decimal(report::PxToMm(px));
}
// A number typed by the engineer ('.' or ',' as decimal separator).
bool ParseDecimal(const std::string& text, double* out);

// "文本", "条码", ... for lists and messages.
const char* KindName(report::ObjectKind kind);

}  // namespace reportdesk::text
