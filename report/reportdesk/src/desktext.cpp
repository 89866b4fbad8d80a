// The designer's shared texts and number forms (desktext.h).
#include "desktext.h"

#include <cmath>

namespace reportdesk::text {

// Rounds numbers for display, reads typed ones back and names the object kinds; Decimal(37.254)
// scales to 3725.4, rounds to 3725 and gives 37.25.
std::string Decimal(double value, int decimals) {
    const double scale = std::pow(10.0, decimals);
    double rounded = std::round(value * scale) / scale;
    if (rounded == 0) {
        rounded = 0;  // no "-0"
    }
    return report::FormatNumber(rounded);
}

// Infinities and NaN count as failures, and on failure *out keeps its old value.
bool ParseDecimal(const std::string& text, double* out) {
    double v = 0;
    if (!report::ParseNumber(text, &v) || !std::isfinite(v)) {
        return false;
    }
    *out = v;
    return true;
}

const char* KindName(report::ObjectKind kind) {
    switch (kind) {
        case report::ObjectKind::Memo:
            return "文本";
        case report::ObjectKind::Barcode:
            return "条码";
        case report::ObjectKind::Barcode2D:
            return "二维码";
        case report::ObjectKind::Line:
            return "直线";
        case report::ObjectKind::Shape:
            return "形状";
        case report::ObjectKind::Picture:
            return "图片";
    }
    // Reached only by a value outside the cases above, so the caller still gets a printable name.
    return "对象";
}

}  // namespace reportdesk::text
