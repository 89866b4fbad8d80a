// Libraries load from the program folder only, by their Windows names.
#include "pl/module.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "pl/path.h"
#include "qvtest/temp_dir.h"

namespace {

namespace fs = std::filesystem;

TEST(Library, LoadsWindowsNameFromProgramFolder) {
    std::string error;
    auto lib = pl::Library::Load("qvtestlib.dll", &error);
    ASSERT_TRUE(lib) << error;
    EXPECT_EQ(lib->Path(), pl::NativePath(pl::GetModuleDir()) + "/libqvtestlib.so");
    auto answer = lib->GetProc<int (*)()>("QvTestLibAnswer");
    ASSERT_NE(answer, nullptr);
    EXPECT_EQ(answer(), 42);
    EXPECT_EQ(lib->GetProc<int (*)()>("NoSuchExport"), nullptr);
    EXPECT_FALSE(lib->KeptLoaded());
}

TEST(Library, RefusesNamesOutsideTheProgramFolder) {
    // A library planted in the current folder or named by a path must never
    // be loaded in place of the station's own.
    qvtest::TempDir tmp;
    const std::string planted = tmp.Path("libplanted.so");
    fs::copy_file(pl::NativePath(pl::GetModuleDir()) + "/libqvtestlib.so", planted);
    std::string cwd = fs::current_path();
    ASSERT_EQ(::chdir(tmp.path().c_str()), 0);
    const char* names[] = {"planted.dll",   "libplanted.so",    "./libplanted.so",
                           planted.c_str(), "..\\tests\\x.dll", "",
                           "missing.dll"};
    for (const char* name : names) {
        SCOPED_TRACE(name);
        std::string error;
        EXPECT_FALSE(pl::Library::Load(name, &error));
        EXPECT_FALSE(error.empty());
    }
    ASSERT_EQ(::chdir(cwd.c_str()), 0);
}

TEST(Library, QtLibraryStaysLoadedAfterFree) {
    // Unloading code that registered itself with Qt crashes at exit.
    const std::string path = pl::NativePath(pl::GetModuleDir()) + "/libqvtestqtlib.so";
    if (!fs::exists(path)) {
        GTEST_SKIP() << "built without Qt";
    }
    {
        auto lib = pl::Library::Load("qvtestqtlib.dll");
        ASSERT_TRUE(lib);
        EXPECT_TRUE(lib->KeptLoaded());
        auto length = lib->GetProc<int (*)()>("QvTestQtLibLength");
        ASSERT_NE(length, nullptr);
        EXPECT_EQ(length(), 7);
    }
    void* still = ::dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    EXPECT_NE(still, nullptr);
    if (still != nullptr) {
        ::dlclose(still);
    }
}

}  // namespace
