// The shared library as the main program sees it: the exported names, and
// that a program linked with RzEmbedded and RzUtils still gets glibc's
// sleep, usleep, snprintf and vsnprintf, while the library's own forms stay
// reachable by version.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <set>
#include <string>

#include "rz/rzembedded.h"
#include "rz_exports_check.h"

namespace {

const char* const kGlibcNames[] = {"sleep", "usleep", "snprintf", "vsnprintf"};

using rztest::RunCommand;

TEST(RzEmbeddedShared, DynamicSymbolsAreOnlyTheInterface) {
    rztest::ExportRules rules;
    rules.node = "RZEMBEDDED_1";
    rules.plainNode = "RZEMBEDDED_PLAIN_1";
    rules.plainNames = {std::begin(kGlibcNames), std::end(kGlibcNames)};
    rules.interfaceName = [](const std::string& name) {
        return name.rfind("RZ_", 0) == 0 || name == "geterror" || name == "SPook2_reset";
    };
    std::set<std::string> exported;
    ASSERT_NO_FATAL_FAILURE(rztest::CheckDynamicSymbols(RZEMBEDDED_LIBRARY_PATH, rules, &exported));
    for (const char* name :
         {"RZ_MemAlloc_Create", "RZ_MemAlloc_Free", "RZ_MemAlloc_OS", "RZ_Embedded_LibraryRevision",
          "RZ_Mutex_Create", "RZ_Mutex_Free", "RZ_RWLock_Create", "RZ_RWLock_Free", "RZ_Sem_Create",
          "RZ_Sem_Free", "RZ_Thread_GlobalStartup", "RZ_Thread_Create", "RZ_Thread_Free",
          "RZ_Thread_Uptime", "RZ_Thread_Dump", "RZ_Thread_GlobalCleanup", "RZ_ClockNano",
          "RZ_Socket_CreateUDP", "RZ_Socket_CreateTCP", "RZ_Socket_TakeUDP", "RZ_Socket_TakeTCP",
          "RZ_Socket_Free", "geterror",
          // acceptor, HTTP server, frame queue
          "RZ_SPook2_Create", "RZ_SPook2_Free", "SPook2_reset", "RZ_HTTPServer_CreateAccessUsers",
          "RZ_HTTPServer_FreeAccessUsers", "RZ_HTTPServer_Create", "RZ_HTTPServer_Free",
          "RZ_HTTPServer_Authorize", "RZ_HTTPServer_Date", "RZ_HTTPClient_Request",
          "RZ_SlideQ_CreateV2", "RZ_SlideQ_Free"}) {
        EXPECT_EQ(exported.count(name), 1u) << name;
    }
    std::string dynamic = RunCommand("readelf -d " RZEMBEDDED_LIBRARY_PATH);
    EXPECT_NE(dynamic.find("Library soname: [libRzEmbedded.so.1]"), std::string::npos);
    EXPECT_NE(dynamic.find("Shared library: [libRzUtils.so.1]"), std::string::npos);
}

TEST(RzEmbeddedShared, ProgramKeepsGlibcFunctions) {
    EXPECT_EQ(RZ_Embedded_LibraryRevision(), 36);
    // The program's names resolve outside RzEmbedded (to glibc, or to a
    // sanitizer's wrapper of glibc's function).
    for (const char* name : kGlibcNames) {
        SCOPED_TRACE(name);
        Dl_info info{};
        ASSERT_NE(dladdr(dlsym(RTLD_DEFAULT, name), &info), 0);
        EXPECT_EQ(std::string(info.dli_fname).find("libRzEmbedded"), std::string::npos)
            << info.dli_fname;
    }
    // glibc's sleep answers the seconds left; ours answers nothing.
    EXPECT_EQ(sleep(0), 0u);
    char buf[16];
    EXPECT_EQ(snprintf(buf, sizeof buf, "%d", 123456789), 9);
}

TEST(RzEmbeddedShared, OwnFormsAreReachableByVersion) {
    void* lib = dlopen(RZEMBEDDED_LIBRARY_PATH, RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(lib, nullptr);
    using Snprintf = int (*)(char*, size_t, const char*, ...);
    auto own = reinterpret_cast<Snprintf>(dlvsym(lib, "snprintf", RZ_EMBEDDED_PLAIN_VERSION));
    ASSERT_NE(own, nullptr);
    EXPECT_NE(reinterpret_cast<void*>(own), dlsym(RTLD_DEFAULT, "snprintf"));
    char buf[16];
    EXPECT_EQ(own(buf, sizeof buf, "%s:%u", "cam", 80u), 6);
    EXPECT_STREQ(buf, "cam:80");
    using Usleep = void (*)(unsigned int);
    auto usleepOwn = reinterpret_cast<Usleep>(dlvsym(lib, "usleep", RZ_EMBEDDED_PLAIN_VERSION));
    ASSERT_NE(usleepOwn, nullptr);
    usleepOwn(1000);
    EXPECT_EQ(geterror(), errno);
    dlclose(lib);
}

}  // namespace
