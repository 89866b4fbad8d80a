// station_file_fuzz.h: the station's Quorvex.ini for fuzz targets that hand
// their input to the settings readers. One program folder serves the whole
// run, on a memory file system when there is one (each input rewrites the
// file, and the shared writes replace it with fsync); it is removed at exit.
// The settings' own log lines are dropped.
#pragma once

#include <pl/profile.h>
#include <qvtest/temp_dir.h>
#include <settings/stationini.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "fuzz_check.h"

namespace stationfuzz {

inline void DropLine(std::string_view) {}

// The program folder, made the settings' program folder on the first call.
inline const qvtest::TempDir& ProgramFolder() {
    struct Made {
        Made() {
            cfg::test::SetProgramFolder(dir.path());
            cfg::SetLogSink(&DropLine);
        }
        qvtest::TempDir dir{qvtest::TempDir::Storage::Memory};
    };
    static const Made folder;
    return folder.dir;
}

// Makes `data` the whole of Quorvex.ini.
inline void WriteStationFile(const std::uint8_t* data, std::size_t size) {
    const std::string path = ProgramFolder().Path("Quorvex.ini");
    FILE* f = std::fopen(path.c_str(), "wb");
    fuzz::Check(f != nullptr);
    fuzz::Check(size == 0 || std::fwrite(data, 1, size, f) == size);
    std::fclose(f);
    // Two inputs of one size within one timestamp tick would look unchanged.
    pl::test::ClearProfileCache();
}

}  // namespace stationfuzz
