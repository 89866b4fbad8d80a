/*
 * Sets up the temporary folder that stands for the program's own, and reads back what the fakes
 * and the program leave in it. A test installs files there, opens the window and clicks. The
 * readers parse files and logs afresh on every call, so a test can poll them or delete a record
 * between steps.
 */
#include "periphery_fixture.h"

#include <sys/stat.h>

#include <filesystem>

#include "pl/path.h"
#include "pl/ui/wnd.h"
#include "qvtest/files.h"

namespace periphery {

namespace fs = std::filesystem;

std::string StationWithLabels() {
    return settingswin::With(settingswin::kStation, "lable2=DLW_IPC\r\n",
                             "lable2=DLW_IPC\r\nlable3=vorn_IPC\r\nlable4=PE3R_Pub_label\r\n"
                             "lable5=my label\r\nlable6=Demo_IPC\r\n");
}

void PeripheryTest::SetUp() {
    SettingsWindowTest::SetUp();
    // Libraries are loaded from the program's folder: the test's folder.
    pl::test::SetModuleFileName(tmp_.Path("Quorvex"));
    WriteStation(StationWithLabels());
}

void PeripheryTest::TearDown() {
    // Undone in the reverse order of SetUp, so the path into this test's folder does not stay set
    // for the next test.
    pl::test::SetModuleFileName("");
    SettingsWindowTest::TearDown();
}

void PeripheryTest::Install(const std::string& from, const std::string& name, bool program) {
    const fs::path to = fs::path(tmp_.path()) / name;
    fs::create_directories(to.parent_path());
    fs::copy_file(from, to, fs::copy_options::overwrite_existing);
    ::chmod(to.c_str(), program ? 0755 : 0644);
}

std::vector<std::vector<std::string>> PeripheryTest::PrintCalls() const {
    std::vector<std::vector<std::string>> calls;
    const std::string text = qvtest::ReadFile(tmp_.Path("printreport.calls")).value_or("");
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t end = text.find('\n', at);
        // Without a final newline, end is npos and the count reaches past the text, so substr
        // takes the rest and the break below ends the loop.
        const std::string line = text.substr(at, end - at);
        std::vector<std::string> fields;
        std::size_t f = 0;
        for (std::size_t tab; (tab = line.find('\t', f)) != std::string::npos; f = tab + 1) {
            fields.push_back(line.substr(f, tab - f));
        }
        fields.push_back(line.substr(f));
        calls.push_back(fields);
        if (end == std::string::npos) {
            break;
        }
        at = end + 1;
    }
    return calls;
}

void PeripheryTest::TestPrint(pl::ui::Hwnd dlg, int index) {
    if (index >= 0) {
        SelectItem(dlg, settings::res::IDC_LABELLIST, index);
    } else {
        pl::ui::ComboBox(pl::ui::GetDlgItem(dlg, settings::res::IDC_LABELLIST)).SetCurSel(-1);
    }
    DoubleClick(pl::ui::GetDlgItem(dlg, settings::res::IDC_LBL_LABELPRINT), pl::POINT{3, 3});
    Settle();
}

std::optional<std::vector<std::string>> PeripheryTest::RecordedArgs(
    const std::string& program) const {
    const std::optional<std::string> text = qvtest::ReadFile(tmp_.Path(program + ".argv"));
    if (!text) {
        return std::nullopt;
    }
    std::vector<std::string> args;
    std::size_t at = 0;
    // An argument counts only with its closing NUL: "a", NUL, "b", NUL gives {a, b}. An empty file
    // gives an empty list, meaning the program ran without arguments, unlike nullopt.
    for (std::size_t nul; (nul = text->find('\0', at)) != std::string::npos; at = nul + 1) {
        args.push_back(text->substr(at, nul - at));
    }
    return args;
}

int PeripheryTest::LogCount(std::string_view text) const {
    const std::string logs = Logs();
    int n = 0;
    // Matches do not overlap, and text must not be empty, since the search moves on by its length.
    for (std::size_t at = logs.find(text); at != std::string::npos;
         at = logs.find(text, at + text.size())) {
        ++n;
    }
    return n;
}

}  // namespace periphery
