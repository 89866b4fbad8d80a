// A disk that fills up mid-write, for tests of what a failed write leaves.
#pragma once

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>

namespace qvtest {

// While it lives, no file of this process may grow past `bytes`: a write
// that would cross the limit writes what fits and the next one fails with
// EFBIG, as on a disk that fills up mid-write (SIGXFSZ is ignored meanwhile).
class FileSizeLimit {
  public:
    explicit FileSizeLimit(unsigned long long bytes) {
        rlimit limit{};
        EXPECT_EQ(::getrlimit(RLIMIT_FSIZE, &limit), 0);
        oldSoft_ = limit.rlim_cur;
        oldHandler_ = std::signal(SIGXFSZ, SIG_IGN);
        limit.rlim_cur = bytes;
        EXPECT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
    }
    ~FileSizeLimit() {
        rlimit limit{};
        ::getrlimit(RLIMIT_FSIZE, &limit);
        limit.rlim_cur = oldSoft_;
        ::setrlimit(RLIMIT_FSIZE, &limit);
        std::signal(SIGXFSZ, oldHandler_);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

  private:
    rlim_t oldSoft_ = 0;
    void (*oldHandler_)(int) = nullptr;
};

}  // namespace qvtest
