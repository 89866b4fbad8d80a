// trimblanks.h - the settings window's trim of an entered or read text.
//
// Takes spaces, tabs, carriage returns and line feeds off both ends; unlike
// str::Trim's default set it keeps '\v' and '\f'. A blank is never the trail
// byte of a double-byte character, so no character is cut.
#pragma once

#include <string>
#include <string_view>

#include "pl/str.h"

inline std::string TrimBlanks(std::string_view text) {
    return pl::str::Trim(text, " \t\r\n");
}
