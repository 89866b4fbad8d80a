// Helpers of the RzUtils tests: the shared RZ helpers (captured standard
// output, check-line texts, masking, log state, aligned buffers) plus the
// console form of log lines and masking of printed addresses.
#pragma once

#include <regex>
#include <string>

#include "rz/alloc.h"
#include "rz/log.h"
#include "rz_test_common.h"

namespace rztest {

// An arena's buffer: 16-aligned, or misaligned by an offset on purpose.
using ArenaBuffer = AlignedBuffer;

inline const char* ColourOf(int level) {
    static const char* const colours[] = {"", "37", "32", "33", "35;1", "31"};
    return colours[level];
}

inline const char* NameOf(int level) {
    static const char* const names[] = {"", " debug", "  info", "  warn", " error", " alert"};
    return names[level];
}

// The console form of one plain log line.
inline std::string LogLine(int level, const std::string& text) {
    return std::string("\033[") + ColourOf(level) + "m[" + NameOf(level) + "] " + text +
           "\033[0m\r\n";
}

// An argument-check line as printed, its line number masked.
inline std::string ExpectLine(const std::string& func, const std::string& cond) {
    return LogLine(RZ_LOG_WARN, ExpectText(func, cond));
}

// Replaces printed addresses ("#<hex>," "#<hex> " and "(0x<hex>)") with ADDR.
inline std::string MaskAddresses(const std::string& text) {
    static const std::regex hashAddress("#[0-9a-f]{8,}([, ])");
    static const std::regex pointer("\\(0x[0-9a-f]+\\)");
    return std::regex_replace(std::regex_replace(text, hashAddress, "#ADDR$1"), pointer, "(ADDR)");
}

}  // namespace rztest
