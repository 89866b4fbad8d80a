// Statements with their values written in (see sqltext.h).
#include "sqltext.h"

std::string SqlWithValues(std::string_view statement, const SqlValues& values) {
    std::string out;
    out.reserve(statement.size() + 16 * values.size());
    size_t next = 0;
    for (char c : statement) {
        // A "?" beyond the last value stays as it is. With the value O'K, "usn=?" becomes
        // "usn='O''K'".
        if (c != '?' || next >= values.size()) {
            out += c;
            continue;
        }
        out += '\'';
        for (char v : values[next++]) {
            out += v;
            if (v == '\'') {
                out += '\'';
            }
        }
        out += '\'';
    }
    return out;
}
