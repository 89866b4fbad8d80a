// The customisation windows' fixture: the settings window's program folder
// with a station file whose sections of these windows the test gives.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "pl/ui/dialog.h"
#include "settingswin_fixture.h"

namespace subwin {

class SubWindowTest : public settingswin::SettingsWindowTest {
  public:
    // The fixture station with `sections` (whole sections, CR LF lines)
    // appended.
    void Station(std::string_view sections);
    // The value of `key` in [section] of the station file; nullopt when the
    // key is missing.
    std::optional<std::string> Value(std::string_view section, std::string_view key) const;
    // The lines of [section] in file order ("key=value", blank lines left
    // out); empty when the section is missing.
    std::vector<std::string> Lines(std::string_view section) const;
    // Checks that every control sits at its template rectangle (base units
    // pinned at 6, 13), that the layout check finds nothing, and saves the
    // window as `picture` when given.
    void ExpectGeometry(pl::ui::Dialog& dlg, const char* picture);
};

}  // namespace subwin
