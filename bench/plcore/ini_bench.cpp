// The profile engine against inih, the usual C INI parser, on a station-sized
// GBK Quorvex.ini (60 sections, 600 keys) in the same run:
//  - a cached GetPrivateProfileString must be at least 20 times faster than
//    one full inih parse of the file (the station reads settings at the moment
//    it needs them, thousands of times a day, and must not parse each time);
//  - the first read after the file changed (a stat miss: read and parse
//    again) must cost at most twice one inih parse.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <pl/profile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "station_ini.h"

namespace {

using qvbench::kKeysPerSection;
using qvbench::kSections;

// The file, written once per run below a folder that is removed at exit.
class BenchIni {
  public:
    BenchIni() : path_(folder_.path() + "/Quorvex.ini") {
        qvbench::WriteFileOrAbort(path_, qvbench::StationSections(0));
    }
    const std::string& path() const { return path_; }

  private:
    qvbench::ScratchFolder folder_{"/tmp/qvbench-iniXXXXXX"};
    std::string path_;
};

const BenchIni& Ini() {
    static const BenchIni ini;
    return ini;
}

// Keys spread over the file so that no single lookup position is favoured.
const char* const kLookups[][2] = {
    {"Section00", "sKey00"}, {"Section17", "sKey04"}, {"Section33", "sKey09"},
    {"Section45", "sKey05"}, {"Section59", "sKey09"}, {"section29", "SKEY03"},
};

void BM_CachedGetPrivateProfileString(benchmark::State& state) {
    const char* path = Ini().path().c_str();
    char out[256];
    pl::GetPrivateProfileString("Section00", "sKey00", "", out, sizeof(out), path);  // warm
    std::size_t i = 0;
    for (auto _ : state) {
        const auto& q = kLookups[i++ % std::size(kLookups)];
        benchmark::DoNotOptimize(
            pl::GetPrivateProfileString(q[0], q[1], "", out, sizeof(out), path));
    }
}
BENCHMARK(BM_CachedGetPrivateProfileString);

void BM_InihFullParse(benchmark::State& state) {
    qvbench::InihFullParse(state, Ini().path());
}
BENCHMARK(BM_InihFullParse);

// Each iteration moves the file's modification time (outside the timed part),
// so the read misses the cache and reads and parses the file again.
void BM_GetPrivateProfileStringAfterChange(benchmark::State& state) {
    const std::string& path = Ini().path();
    char out[256];
    long stamp = 1'000'000;
    for (auto _ : state) {
        state.PauseTiming();
        struct timespec times[2] = {{0, UTIME_OMIT}, {++stamp, 0}};
        ::utimensat(AT_FDCWD, path.c_str(), times, 0);
        state.ResumeTiming();
        benchmark::DoNotOptimize(
            pl::GetPrivateProfileString("Section45", "sKey05", "", out, sizeof(out), path.c_str()));
    }
}
BENCHMARK(BM_GetPrivateProfileStringAfterChange);

}  // namespace
