// What a label costs the station: loading libVornReport.so, one
// PrintReport and unloading it again, against the engine's own print of the
// same label in process (the named peer). Both write the PDF and PNG of the
// render hook, so the difference is the library cycle alone. The very first
// call of the process (fonts found and loaded, libraries initialised) is
// reported on its own as first_call_ms: after it the cycle must stay close
// to the in-process print, which it can only if nothing is set up again per
// print.
//
// Run the cycle first (the registration order): the in-process engine
// shares fontconfig with the library, so running it first would hide part
// of the first call's cost.
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "report/printlabel.h"

namespace {

using PrintReportFn = int (*)(const char*, const char*, const char*);

const char kData[] =
    "Exaaaaaaa_1234567890,model,1234567890,Exaaaaaaa_1234567890,Z6BC1234567890,"
    "860001234567890,89860600001234567890,02:D1:5B:01:02:03,02:D1:5B:01:02:05,2022.04.18";

std::string Template() {
    return std::string(QV_REPORT_SAMPLES) + "/PE3R_Pub_label.fr3";
}

struct OutDir {
    OutDir() {
        char name[] = "/tmp/report-bench-XXXXXX";
        path = ::mkdtemp(name) != nullptr ? name : "/tmp";
    }
    ~OutDir() {
        Clear();
        ::rmdir(path.c_str());
    }
    // Each print takes the first free number: clearing keeps it at 1.
    void Clear() const {
        for (const char* suffix : {".pdf", ".png"}) {
            ::unlink((path + "/1-PE3R_Pub_label" + suffix).c_str());
        }
    }
    std::string path;
};

int Cycle() {
    void* handle = ::dlopen(QV_VORNREPORT_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        return -1;
    }
    auto print = reinterpret_cast<PrintReportFn>(::dlsym(handle, "PrintReport"));
    const int r = print != nullptr ? print(kData, "test", Template().c_str()) : -1;
    ::dlclose(handle);
    return r;
}

void BM_VornReportCycle(benchmark::State& state) {
    OutDir out;
    ::setenv("VORNREPORT_RENDER_DIR", out.path.c_str(), 1);
    static double firstMs = -1;
    if (firstMs < 0) {
        timespec a{}, b{};
        clock_gettime(CLOCK_MONOTONIC, &a);
        if (Cycle() != 0) {
            state.SkipWithError("PrintReport failed");
            return;
        }
        clock_gettime(CLOCK_MONOTONIC, &b);
        firstMs = (b.tv_sec - a.tv_sec) * 1e3 + (b.tv_nsec - a.tv_nsec) / 1e6;
        out.Clear();
    }
    for (auto _ : state) {
        if (Cycle() != 0) {
            state.SkipWithError("PrintReport failed");
            break;
        }
        state.PauseTiming();
        out.Clear();
        state.ResumeTiming();
    }
    state.counters["first_call_ms"] = firstMs;
    ::unsetenv("VORNREPORT_RENDER_DIR");
}
BENCHMARK(BM_VornReportCycle)->Unit(benchmark::kMillisecond);

void BM_EngineInProcess(benchmark::State& state) {
    OutDir out;
    report::PrintRequest request;
    request.sn = kData;
    request.model = "test";
    request.templatePath = Template();
    request.renderDir = out.path;
    for (auto _ : state) {
        if (!report::PrintLabel(request).status.ok()) {
            state.SkipWithError("PrintLabel failed");
            break;
        }
        state.PauseTiming();
        out.Clear();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_EngineInProcess)->Unit(benchmark::kMillisecond);

}  // namespace
