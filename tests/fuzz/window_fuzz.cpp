// Any bytes, twice over: as a product version text for the main window's
// title, and as the station's Quorvex.ini for the main window's readers
// (ShowUserCtrl, bBroadcastSearch, iDeviceTypeIndex, iShowAreaIndex). Nothing
// may crash or leak; the title keeps its shape and fits its buffer.
#include <pl/profile.h>
#include <qvtest/temp_dir.h>
#include <settings/stationini.h>
#include <unistd.h>
#include <window/mainwndrules.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fuzz_check.h"

namespace {

using fuzz::Check;

void DropLine(std::string_view) {}

// One program folder for the whole run, on a memory file system when there
// is one (every input writes the station file with fsync); removed at exit.
class ProgramFolder {
  public:
    ProgramFolder() {
        cfg::test::SetProgramFolder(dir_.path());
        cfg::SetLogSink(&DropLine);
    }
    const std::string& path() const { return dir_.path(); }

  private:
    qvtest::TempDir dir_{qvtest::TempDir::Storage::Memory};
};

const std::string& Folder() {
    static const ProgramFolder folder;
    return folder.path();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const std::array<int, 4> version = ParseProductVersion(text);
    for (int part : version) {
        Check(part >= 0);
    }
    const std::string title = MainWindowTitle(version);
    Check(title.rfind("Quorvex-Mult", 0) == 0 && title.back() == ' ' && title.size() < 160);

    const std::string path = Folder() + "/Quorvex.ini";
    FILE* f = std::fopen(path.c_str(), "wb");
    Check(f != nullptr);
    Check(size == 0 || std::fwrite(data, 1, size, f) == size);
    std::fclose(f);
    pl::test::ClearProfileCache();
    (void)ReadShowUserCtrl();
    (void)ReadBroadcastSearch();
    (void)ReadDeviceTypeIndex();
    (void)ReadShowAreaIndex();
    return 0;
}
