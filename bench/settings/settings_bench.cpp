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
#include <ini.h>
#include <pl/profile.h>
#include <pl/str.h>
#include <settings/rangerules.h>
#include <settings/stationcounters.h>
#include <settings/stationini.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

constexpr int kSections = 60;
constexpr int kKeysPerSection = 10;

// The program folder of the run, removed at exit.
class BenchStation {
  public:
    BenchStation() {
        // On a memory file system when there is one: a disk's fsync time
        // varies by milliseconds from one write to the next on a shared
        // machine and would hide the one figure that matters here, how many
        // file replacements a counter update costs.
        char memory[] = "/dev/shm/qvbench-settingsXXXXXX";
        char disk[] = "/tmp/qvbench-settingsXXXXXX";
        const char* folder = ::mkdtemp(memory);
        if (folder == nullptr && (folder = ::mkdtemp(disk)) == nullptr) {
            std::abort();
        }
        folder_ = folder;
        path_ = folder_ + "/Quorvex.ini";
        // [IPCChecParam] with the keys the benchmark reads and writes, then
        // 59 sections of GBK values as the station writes them ("设备名称%d"
        // and a path).
        std::string text =
            "[IPCChecParam]\r\nDevIP=SmartMode\r\nbDevID=TRUE\r\niPIRStandardTime=1\r\n"
            "sBeginTime=2024-06-03\r\nnTotalNum=0\r\nnSuccessNum=0\r\nnFailNum=0\r\n"
            "sRightstr=型号\r\nLabelPrinterModel=Gprinter  GP-9025T\r\nbPrint=true\r\n\r\n";
        for (int s = 1; s < kSections; ++s) {
            text += pl::str::Format("[Section%02d]\r\n", s);
            for (int k = 0; k < kKeysPerSection; ++k) {
                text += pl::str::Format("sKey%02d=设备名称%d D:\\line\\%d\r\n", k,
                                        s * kKeysPerSection + k, k);
            }
            text += "\r\n";
        }
        FILE* f = std::fopen(path_.c_str(), "wb");
        if (f == nullptr || std::fwrite(text.data(), 1, text.size(), f) != text.size()) {
            std::abort();
        }
        std::fclose(f);
        cfg::test::SetProgramFolder(folder_);
    }
    ~BenchStation() {
        std::error_code ec;
        std::filesystem::remove_all(folder_, ec);
    }
    const std::string& path() const { return path_; }

  private:
    std::string folder_;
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

int CountEntry(void* user, const char*, const char*, const char*) {
    ++*static_cast<int*>(user);
    return 1;
}

void BM_InihFullParse(benchmark::State& state) {
    const char* path = Station().path().c_str();
    for (auto _ : state) {
        int entries = 0;
        if (ini_parse(path, CountEntry, &entries) != 0 || entries != kSections * kKeysPerSection) {
            state.SkipWithError("inih did not parse the file");
            break;
        }
        benchmark::DoNotOptimize(entries);
    }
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
