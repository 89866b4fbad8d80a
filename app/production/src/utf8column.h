// utf8column.h - a UTF-8 text of the ownership database in CP936.
//
// The ownership database keeps the maker and dealer names in UTF-8; the
// records the station shows, logs and writes to files hold CP936.
#pragma once

#include <string>

#include "pl/utf8.h"
#include "settings/texthelpers.h"

inline std::string Utf8ColumnToGbk(const std::string& utf8) {
    std::string gbk;
    Utf8ToGbk(pl::Utf8String::FromBytes(utf8), gbk);
    return gbk;
}
