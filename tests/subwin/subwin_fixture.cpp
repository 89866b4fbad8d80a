/*
 * Writes a station file for a test, reads it back as plain text and compares a dialog's controls
 * with its template. Value and Lines scan the current file on each call, so they show what a
 * window really wrote, in file order. Both depend on CR LF line ends and read only the first
 * section with a matching heading.
 */
#include "subwin_fixture.h"

#include <gtest/gtest.h>

#include "pl/profile.h"

namespace subwin {

void SubWindowTest::Station(std::string_view sections) {
    WriteStation(settingswin::kStation + std::string(sections));
}

std::optional<std::string> SubWindowTest::Value(std::string_view section,
                                                std::string_view key) const {
    // Read the file itself: the section's lines, first match wins.
    const std::string ini = Ini();
    const std::string head = "[" + std::string(section) + "]\r\n";
    size_t at = ini.find(head);
    if (at == std::string::npos) {
        return std::nullopt;
    }
    at += head.size();
    // A line starting with '[' opens the next section and ends the search.
    while (at < ini.size() && ini[at] != '[') {
        size_t end = ini.find("\r\n", at);
        if (end == std::string::npos) {
            end = ini.size();
        }
        const std::string line = ini.substr(at, end - at);
        const size_t eq = line.find('=');
        // Splits at the first '=' and compares the key with case, so "k=a=b" gives "a=b" for k.
        if (eq != std::string::npos && line.substr(0, eq) == key) {
            return line.substr(eq + 1);
        }
        // Skips CR LF; after a last line without one this passes the end and stops the loop.
        at = end + 2;
    }
    return std::nullopt;
}

std::vector<std::string> SubWindowTest::Lines(std::string_view section) const {
    std::vector<std::string> lines;
    const std::string ini = Ini();
    const std::string head = "[" + std::string(section) + "]\r\n";
    size_t at = ini.find(head);
    if (at == std::string::npos) {
        return lines;
    }
    at += head.size();
    while (at < ini.size() && ini[at] != '[') {
        size_t end = ini.find("\r\n", at);
        if (end == std::string::npos) {
            end = ini.size();
        }
        if (end > at) {
            lines.push_back(ini.substr(at, end - at));
        }
        at = end + 2;
    }
    return lines;
}

void SubWindowTest::ExpectGeometry(pl::ui::Dialog& dlg, const char* picture) {
    const pl::ui::Hwnd h = dlg.GetSafeHwnd();
    for (const pl::ui::CtlSpec& spec : dlg.Template().controls) {
        const pl::RECT px = pl::ui::DluToPixels(spec.rc, pl::ui::DialogBaseUnits{6, 13});
        const pl::RECT got = ControlRect(h, spec.id);
        EXPECT_EQ(got.left, px.left) << spec.id;
        EXPECT_EQ(got.top, px.top) << spec.id;
        // ControlRect carries width and height in right and bottom, hence the subtraction on the
        // template side.
        EXPECT_EQ(got.right, px.right - px.left) << spec.id;
        // A drop-down's template height covers its opened list, so height is not compared.
        if (spec.kind != pl::ui::Ctl::DropList && spec.kind != pl::ui::Ctl::DropDown) {
            EXPECT_EQ(got.bottom, px.bottom - px.top) << spec.id;
        }
    }
    for (const std::string& p : pl::test::LayoutProblems(dlg)) {
        ADD_FAILURE() << (picture != nullptr ? picture : "layout") << ": " << p;
    }
    if (picture != nullptr) {
        SavePng(h, picture);
    }
}

}  // namespace subwin
