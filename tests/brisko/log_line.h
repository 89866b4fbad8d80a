// One line Brisko handed to its log sink: the text and whether it shows as
// a normal line (false: red).
#pragma once

#include <string>

namespace briskotest {

struct LogLine {
    std::string text;
    bool normal;
};

}  // namespace briskotest
