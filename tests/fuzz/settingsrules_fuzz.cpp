// Arbitrary bytes (GBK or not) through the settings window's rules: the
// version split of the title, the version and release-date checks, the
// signal standard as typed, the customer-name cleaning and the device-type
// question; then through the verbatim writer into a station file. Nothing
// may crash or leak, every result stays in its documented set, and no line
// break ever reaches the file.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "qvtest/temp_dir.h"
#include "settings/stationini.h"
#include "settings/windowrules.h"

namespace {

using fuzz::Check;

const std::string& Folder() {
    static const qvtest::TempDir folder;
    return folder.path();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    cfg::test::SetProgramFolder(Folder());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    for (int part : cfg::SplitProductVersion(text)) {
        Check(part >= 0);
    }
    const std::string title = cfg::SettingsWindowTitle(text);
    Check(!title.empty() && title.back() == ' ');

    if (text.empty()) {
        Check(cfg::VersionTextAccepted(text));
        Check(!cfg::ReleaseDateAccepted(text));
    }
    if (cfg::ReleaseDateAccepted(text)) {
        Check(text.find('T') != std::string_view::npos && text.find('-') != std::string_view::npos);
    }

    const int signal = cfg::ParseSignalStandard(text);
    Check(cfg::SignalStandardAccepted(signal) == (signal >= -99 && signal <= -1));

    const std::string cleaned = cfg::CleanCustomerName(text);
    Check(cleaned.size() <= text.size());
    Check(cfg::CleanCustomerName(cleaned) == cleaned);
    Check(!cfg::HasForbiddenNameChars(cleaned));

    const std::string question = cfg::DeviceTypeQuestion(text);
    Check(!question.empty());

    // The verbatim writer: refused or stored, never a second line.
    const bool written = cfg::WriteVerbatim(cfg::SignalStanard::signalOut, text);
    if (text.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos) {
        Check(!written);
    }
    std::ifstream in(Folder() + "/Quorvex.ini", std::ios::binary);
    std::stringstream all;
    all << in.rdbuf();
    const std::string file = all.str();
    std::size_t lines = 0;
    for (char c : file) {
        lines += c == '\n' ? 1 : 0;
    }
    Check(lines <= 2);  // "[SignalStanard]" and one key
    return 0;
}
