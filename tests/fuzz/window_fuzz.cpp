// Any bytes, twice over: as a product version text for the main window's
// title, and as the station's Quorvex.ini for the main window's readers
// (ShowUserCtrl, bBroadcastSearch, iDeviceTypeIndex, iShowAreaIndex). Nothing
// may crash or leak; the title keeps its shape and fits its buffer.
#include <settings/stationini.h>
#include <window/mainwndrules.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz_check.h"
#include "station_file_fuzz.h"

using fuzz::Check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const std::array<int, 4> version = ParseProductVersion(text);
    for (int part : version) {
        Check(part >= 0);
    }
    const std::string title = MainWindowTitle(version);
    Check(title.rfind("Quorvex-Mult", 0) == 0 && title.back() == ' ' && title.size() < 160);

    stationfuzz::WriteStationFile(data, size);
    (void)ReadShowUserCtrl();
    (void)ReadBroadcastSearch();
    (void)ReadDeviceTypeIndex();
    (void)ReadShowAreaIndex();
    return 0;
}
