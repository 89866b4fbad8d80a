// The settings periphery's fixture: the settings window's program folder
// (station file, logs) that is also the folder the program's libraries and
// programs are taken from, with helpers for the label list and the fakes.
#pragma once

#include <string>
#include <vector>

#include "settingswin_fixture.h"

namespace periphery {

// The fixture station with more labels: 0 "无", 1 Vorn_IPC, 2 DLW_IPC,
// 3 vorn_IPC, 4 PE3R_Pub_label, 5 "my label", 6 Demo_IPC.
std::string StationWithLabels();

class PeripheryTest : public settingswin::SettingsWindowTest {
  protected:
    void SetUp() override;
    void TearDown() override;

  public:
    std::string Folder() const { return tmp_.path(); }
    // Copies a file of the build into the program folder under `name`
    // (folders made as needed), executable when `program`.
    void Install(const std::string& from, const std::string& name, bool program = false);
    // The fake report library's calls: {data, label name or "<null>", path}.
    std::vector<std::vector<std::string>> PrintCalls() const;
    // Double click on the caption of the label list with entry `index`
    // selected (-1: no selection).
    void TestPrint(pl::ui::Hwnd dlg, int index);
    // The arguments a fake program recorded; nullopt while it has not run.
    std::optional<std::vector<std::string>> RecordedArgs(const std::string& program) const;
    int LogCount(std::string_view text) const;
};

}  // namespace periphery
