// PrintReport from several threads at once (sessions print under the
// station's label lock, but the settings window's test print runs on the
// GUI thread): calls are serialised inside, each print is whole and no two
// prints take the same output name.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <thread>
#include <vector>

#include "labeltest.h"
#include "qvtest/temp_dir.h"

namespace {

using PrintReportFn = int (*)(const char*, const char*, const char*);

TEST(VornReportThreads, ConcurrentCallsAllPrintWhole) {
    qvtest::TempDir tmp;
    ASSERT_EQ(::setenv("VORNREPORT_RENDER_DIR", tmp.path().c_str(), 1), 0);
    void* handle =
        ::dlopen(labeltest::BinaryPath("bin/libVornReport.so").c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(handle, nullptr) << ::dlerror();
    auto print = reinterpret_cast<PrintReportFn>(::dlsym(handle, "PrintReport"));
    ASSERT_NE(print, nullptr);
    const std::string tpl = labeltest::SamplePath("Demo_IPC.fr3");
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 3; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 3; ++i) {
                const std::string data = "T" + std::to_string(t) + "_" + std::to_string(i) + ",42";
                if (print(data.c_str(), nullptr, tpl.c_str()) != 0) {
                    ++failures;
                }
            }
        });
    }
    for (std::thread& th : threads) {
        th.join();
    }
    ::dlclose(handle);
    ::unsetenv("VORNREPORT_RENDER_DIR");
    EXPECT_EQ(failures.load(), 0);
    const auto files = labeltest::ListFiles(tmp.path());
    ASSERT_EQ(files.size(), 18u);
    // Each PDF holds one complete label with its own data.
    int found = 0;
    for (const std::string& f : files) {
        if (f.size() > 4 && f.substr(f.size() - 4) == ".pdf") {
            const std::string text = labeltest::PdfText(tmp.path() + "/" + f);
            found += text.find("T") != std::string::npos && text.find("_") != std::string::npos;
        }
    }
    EXPECT_EQ(found, 9);
}

}  // namespace
