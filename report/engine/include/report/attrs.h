// Attribute readers shared by the engine's sources: numbers, booleans and
// colours as the template writes them, with defaults for what is missing or
// unreadable (a damaged value never stops a label that can still print).
#pragma once

#include <algorithm>
#include <optional>
#include <pugixml.hpp>
#include <string>
#include <string_view>

#include "report/model.h"
#include "report/units.h"

namespace report {

inline double Num(const pugi::xml_node& n, const char* name, double def) {
    double v = 0;
    const pugi::xml_attribute a = n.attribute(name);
    return a && ParseNumber(a.value(), &v) ? v : def;
}

inline bool Bool(const pugi::xml_node& n, const char* name, bool def) {
    bool v = def;
    const pugi::xml_attribute a = n.attribute(name);
    return a && ParseBool(a.value(), &v) ? v : def;
}

// A colour: a TColor number (0x00BBGGRR, negative values are system
// colours), "$BBGGRR", "#RRGGBB" or a name (clBlack ...). clNone and
// clTransparent give an empty optional. false when unreadable.
bool ParseColor(std::string_view text, std::optional<Rgb>* out);
// The TColor number the template writes for a colour (or clNone).
std::string FormatColor(const std::optional<Rgb>& color);

}  // namespace report
