// The advanced OEM parameters window's fixture: the station with the seven
// list sections, [AdvancedOEM] keys the test gives, and the record server
// address.
#pragma once

#include <string>
#include <string_view>

#include "settings/ui/advancedoemparam.h"
#include "subwin_fixture.h"

namespace subwin {

// The seven list sections and [AFTypeIndex], as a line's station has them.
extern const char* const kOemLists;

class AdvancedOemTest : public SubWindowTest {
  public:
    // The fixture station with `oemKeys` added to [AdvancedOEM], `more`
    // appended (list sections, [AFParamSet]) and [RecordServer] Host =
    // `host` when not empty.
    void OemStation(std::string_view oemKeys, std::string_view more = kOemLists,
                    std::string_view host = "");
    // Budgets of a few hundred ms, so no test waits out the real ones.
    static qvcommon::HttpBudgets ShortBudgets();

  protected:
    // Waits until the server-list workers the window started have ended and
    // what they posted has been handled (the short budgets' hard deadline is
    // under a second).
    void WaitForFetches();
    // The workers outlive the window and read the station and write its log:
    // they end before the station goes.
    void TearDown() override;
};

}  // namespace subwin
