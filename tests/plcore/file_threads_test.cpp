// pl::File opens from several threads at once: the day's record files are
// appended by the sessions of the four windows while the operator's tools
// read them. Opens whose share modes deny nothing to each other must all
// succeed, however they overlap; a refused open loses the record it was for.
#include <gtest/gtest.h>
#include <pl/file.h>

#include <atomic>
#include <string>
#include <thread>

#include "qvtest/files.h"
#include "qvtest/temp_dir.h"

namespace {

using pl::File;

TEST(FileThreads, OpensThatDenyNothingNeverRefuseEachOther) {
    qvtest::TempDir tmp;
    const std::string path = tmp.Path("4GICCID.txt");
    ASSERT_TRUE(qvtest::WriteFile(path, ""));

    constexpr int kOpens = 2000;
    std::atomic<bool> stop{false};
    std::atomic<int> refusedReads{0};
    std::atomic<int> refusedWrites{0};
    // A reader and a second writer open and close the file without pause.
    std::thread reader([&] {
        while (!stop.load()) {
            File f;
            if (!f.Open(path, File::modeRead | File::shareDenyNone)) {
                ++refusedReads;
            }
        }
    });
    std::thread writer([&] {
        while (!stop.load()) {
            File f;
            if (!f.Open(path, File::modeWrite | File::modeAppend | File::shareDenyNone)) {
                ++refusedWrites;
            }
        }
    });
    for (int i = 0; i < kOpens; ++i) {
        File f;
        pl::FileError err;
        if (!f.Open(path,
                    File::modeWrite | File::modeCreate | File::modeNoTruncate | File::modeAppend |
                        File::shareDenyNone,
                    &err)) {
            ++refusedWrites;
        }
    }
    stop.store(true);
    reader.join();
    writer.join();
    EXPECT_EQ(refusedWrites.load(), 0);
    EXPECT_EQ(refusedReads.load(), 0);

    // A share mode that does deny is still respected while the others run.
    File holder;
    ASSERT_TRUE(holder.Open(path, File::modeRead | File::shareDenyWrite));
    File late;
    pl::FileError err;
    EXPECT_FALSE(late.Open(path, File::modeWrite | File::shareDenyNone, &err));
    EXPECT_EQ(err.cause, pl::FileError::sharingViolation);
}

}  // namespace
