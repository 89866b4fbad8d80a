// qvtest/temp_dir.h: a temporary folder per test, removed with everything in
// it when the object goes away. Tests never share a folder, so they pass
// under `ctest -j`. Free of GoogleTest, so fuzz targets use it too.
#pragma once

#include <string>
#include <string_view>

namespace qvtest {

class TempDir {
  public:
    enum class Storage {
        Default,  // below $TMPDIR, else /tmp
        Memory,   // below /dev/shm when there is one: for tests that write
                  // thousands of files with fsync and check logic, not disks
    };
    // Creates a new folder; aborts the test binary when it cannot, since no
    // test could run without it.
    explicit TempDir(Storage storage = Storage::Default);
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    // The folder's path (ASCII, no trailing separator).
    const std::string& path() const { return path_; }
    // path() + "/" + name.
    std::string Path(std::string_view name) const;

  private:
    std::string path_;
};

}  // namespace qvtest
