/*
 * Shows GBK text in test messages as quoted UTF-8 followed by its raw bytes in hex, so that
 * differences hidden by the conversion remain visible.
 */
#include "qvtest/gbk.h"

#include <pl/codepage.h>

#include "qvtest/files.h"

namespace qvtest {

std::string DescribeGbk(std::string_view gbk) {
    return "\"" + pl::cp::ToUtf8(gbk).bytes() + "\" (" + Hex(gbk) + ")";
}

void PrintTo(const Gbk& text, std::ostream* os) {
    *os << DescribeGbk(text.bytes);
}

}  // namespace qvtest
