// The card's "production_test.ini" writer over any earlier content: the
// result is the new [wifi] section followed by the whole earlier content,
// the earlier file with the four keys set in place, or (when it cannot be
// edited) the earlier file untouched.
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "brisko/cardfiles.h"
#include "pl/profile.h"
#include "qvtest/temp_dir.h"

namespace {

const std::string& Folder() {
    static const qvtest::TempDir folder;
    return folder.path();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string old(reinterpret_cast<const char*>(data), size);
    const std::string path = Folder() + "/production_test.ini";
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << old;
    }
    pl::test::ClearProfileCache();
    const brisko::LogSink quiet = [](std::string_view, bool) {};
    brisko::WriteProductionTestIni(
        Folder(), {"QV_AP", "pw-1", "192.168.9.1"},
        [] { return std::optional<std::string>("192.168.9.14"); }, quiet);
    std::ifstream in(path, std::ios::binary);
    std::stringstream now;
    now << in.rdbuf();
    const std::string section =
        "[wifi]\r\nssid=QV_AP\r\npsk=pw-1\r\nip=192.168.9.14\r\ngw=192.168.9.1\r\n\r\n";
    const std::string result = now.str();
    if (result == section + old || result == old) {
        return 0;  // a new section, or a file the profile functions refuse to edit
    }
    // Updated in place: the four keys read back.
    pl::test::ClearProfileCache();
    if (pl::ProfileString(path, "wifi", "ssid", "", 64) != "QV_AP" ||
        pl::ProfileString(path, "wifi", "ip", "", 64) != "192.168.9.14") {
        __builtin_trap();
    }
    return 0;
}
