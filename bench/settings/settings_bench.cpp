// Reading settings at the moment of use, through the key table, against
// inih, the usual C INI parser, on a station-sized GBK Quorvex.ini (60
// sections, 600 keys) in the same run:
//  - one read through the table (a switch test and a range rule, each going
//    to the profile engine) must be at least 20 times faster than one full
//    inih parse of the file: paint handlers and connection threads read
//    settings on every pass and must not pay a parse each time;
//  - AddToCounter (one locked read-modify-write of the file) must cost at
//    most 3 times one WriteProfileString of the same file: the counter is one
//    file replacement, not two.
#include <benchmark/benchmark.h>
#include <pl/profile.h>
#include <settings/rangerules.h>
#include <settings/stationcounters.h>
#include <settings/stationini.h>

#include <string>

#include "station_ini.h"

namespace {

// The program folder of the run, removed at exit.
class BenchStation {
  public:
    BenchStation() : path_(folder_.path() + "/Quorvex.ini") {
        // [IPCChecParam] with the keys the benchmark reads and writes, then
        // 59 sections of GBK values as the station writes them.
        std::string text =
            "[IPCChecParam]\r\nDevIP=SmartMode\r\nbDevID=TRUE\r\niPIRStandardTime=1\r\n"
            "sBeginTime=2024-06-03\r\nnTotalNum=0\r\nnSuccessNum=0\r\nnFailNum=0\r\n"
            "sRightstr=型号\r\nLabelPrinterModel=Gprinter  GP-9025T\r\nbPrint=true\r\n\r\n";
        qvbench::WriteFileOrAbort(path_, text + qvbench::StationSections(1));
        cfg::test::SetProgramFolder(folder_.path());
    }
    const std::string& path() const { return path_; }

  private:
    // On a memory file system when there is one: a disk's fsync time
    // varies by milliseconds from one write to the next on a shared
    // machine and would hide the one figure that matters here, how many
    // file replacements a counter update costs.
    qvbench::ScratchFolder folder_{"/dev/shm/qvbench-settingsXXXXXX",
                                   "/tmp/qvbench-settingsXXXXXX"};
    std::string path_;
};

const BenchStation& Station() {
    static const BenchStation station;
    return station;
}

void BM_KeyTableRead(benchmark::State& state) {
    Station();
    for (auto _ : state) {
        benchmark::DoNotOptimize(cfg::IsOn(cfg::IPCChecParam::bDevID, cfg::kSettingsWnd));
        benchmark::DoNotOptimize(cfg::ReadPIRStandardTime());
    }
}
BENCHMARK(BM_KeyTableRead);

void BM_InihFullParse(benchmark::State& state) {
    qvbench::InihFullParse(state, Station().path());
}
BENCHMARK(BM_InihFullParse);

void BM_AddToCounter(benchmark::State& state) {
    Station();
    cfg::DailyCounts counts;
    for (auto _ : state) {
        if (!cfg::AddToCounter(cfg::IPCChecParam::nTotalNum, 1, counts)) {
            state.SkipWithError("the counter was not written");
            break;
        }
    }
}
BENCHMARK(BM_AddToCounter)->Unit(benchmark::kMicrosecond);

void BM_WriteProfileString(benchmark::State& state) {
    const std::string& path = Station().path();
    int n = 0;
    for (auto _ : state) {
        if (!pl::WriteProfileString(path, "IPCChecParam", "nFailNum", std::to_string(++n))) {
            state.SkipWithError("the value was not written");
            break;
        }
    }
}
BENCHMARK(BM_WriteProfileString)->Unit(benchmark::kMicrosecond);

}  // namespace
