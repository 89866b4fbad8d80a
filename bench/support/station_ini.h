// The station-sized Quorvex.ini the INI benchmarks read (60 sections of 10
// keys, GBK values, CRLF line ends), the scratch folder it lives in, and
// one full inih parse of it: the reference figure the profile engine and
// the settings table are measured against in the same run. Benchmarks call
// these from their own thread; nothing here is shared between threads.
#pragma once

#include <benchmark/benchmark.h>

#include <initializer_list>
#include <string>

namespace qvbench {

constexpr int kSections = 60;
constexpr int kKeysPerSection = 10;

// Sections "[SectionNN]" for NN from first to kSections - 1, each with
// kKeysPerSection GBK values as the station writes them
// ("sKeyKK=设备名称N D:\line\K") and a blank line after it.
std::string StationSections(int first);

// A folder made below one of the given mkdtemp templates (the first that
// works; "…XXXXXX"), removed with its files at destruction.
class ScratchFolder {
  public:
    explicit ScratchFolder(std::initializer_list<const char*> templates);
    ~ScratchFolder();
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    const std::string& path() const { return path_; }

  private:
    std::string path_;
};

// Writes text to path, or aborts the run: a benchmark without its file
// would measure nothing.
void WriteFileOrAbort(const std::string& path, const std::string& text);

// Times one full inih parse of the file at path per iteration; the run is
// skipped with an error unless it holds kSections * kKeysPerSection keys.
void InihFullParse(benchmark::State& state, const std::string& path);

}  // namespace qvbench
