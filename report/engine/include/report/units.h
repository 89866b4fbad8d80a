// report/units.h - the template's units and number texts.
//
// Templates place objects in pixels at 96 dpi (1 mm = 3.7795 px) and give
// paper sizes and margins in millimetres. Numbers are written with '.' as
// decimal separator whatever the process locale, and read back the same way
// (a station with a comma locale must not turn "18.9" into 18).
// All functions are pure and callable from any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace report {

inline constexpr double kPxPerInch = 96.0;
inline constexpr double kPxPerMm = kPxPerInch / 25.4;
inline constexpr double kPtPerPx = 72.0 / kPxPerInch;

constexpr double MmToPx(double mm) {
    return mm * kPxPerMm;
}
constexpr double PxToMm(double px) {
    return px / kPxPerMm;
}

// A decimal number ("18.9", "-3", "1e2", "  4 "), or false. A ',' decimal
// separator is accepted too, since hand-edited templates carry them.
bool ParseNumber(std::string_view text, double* out);
// An integer in decimal; false for anything else or out of 32-bit range.
bool ParseInt(std::string_view text, int* out);
// The shortest form with at most five decimals: 18.89765, 3, -0.5.
std::string FormatNumber(double value);
// "True"/"False" in any letter case, also "1"/"0"; false when neither.
bool ParseBool(std::string_view text, bool* out);
inline const char* FormatBool(bool v) {
    return v ? "True" : "False";
}

}  // namespace report
