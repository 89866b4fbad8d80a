// The station loads and unloads libVornReport.so for every print: a
// hundred cycles in one process must neither crash (pango and fontconfig
// state surviving an unmap) nor grow (a leak per print adds up over a
// shift of thousands of labels).
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "labeltest.h"
#include "qvtest/temp_dir.h"

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kAsan = true;
#else
constexpr bool kAsan = false;
#endif

long ResidentKb() {
    long pages = 0, resident = 0;
    FILE* f = std::fopen("/proc/self/statm", "r");
    if (f != nullptr) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) {
            resident = 0;
        }
        std::fclose(f);
    }
    return resident * (::sysconf(_SC_PAGESIZE) / 1024);
}

using PrintReportFn = int (*)(const char*, const char*, const char*);

int Cycle(const std::string& library, const std::string& tpl) {
    void* handle = ::dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        ADD_FAILURE() << ::dlerror();
        return -1;
    }
    auto print = reinterpret_cast<PrintReportFn>(::dlsym(handle, "PrintReport"));
    const int result =
        print != nullptr ? print("Exaaaaaaa_1234567890,1234567890", "test", tpl.c_str()) : -1;
    ::dlclose(handle);
    return result;
}

TEST(VornReportLoading, HundredLoadPrintUnloadCyclesInOneProcess) {
    qvtest::TempDir tmp;
    ASSERT_EQ(::setenv("VORNREPORT_RENDER_DIR", tmp.path().c_str(), 1), 0);
    const std::string library = labeltest::BinaryPath("bin/libVornReport.so");
    const std::string tpl = labeltest::SamplePath("Demo_IPC.fr3");
    long after10 = 0;
    for (int i = 1; i <= 100; ++i) {
        ASSERT_EQ(Cycle(library, tpl), 0) << "cycle " << i;
        if (i == 10) {
            after10 = ResidentKb();
        }
    }
    const long after100 = ResidentKb();
    ::unsetenv("VORNREPORT_RENDER_DIR");
    EXPECT_EQ(labeltest::ListFiles(tmp.path()).size(), 200u);  // a PDF and a PNG each
    if (!kAsan) {
        // Ninety more prints may not grow the process by a megabyte each;
        // under ASan the quarantine grows it anyway and LSan checks leaks.
        EXPECT_LT(after100 - after10, 8 * 1024) << after10 << " kB -> " << after100 << " kB";
    }
    // The library stays mapped after its last dlclose (-z nodelete).
    void* still = ::dlopen(library.c_str(), RTLD_NOW | RTLD_NOLOAD);
    EXPECT_NE(still, nullptr);
    if (still != nullptr) {
        ::dlclose(still);
    }
}

}  // namespace
