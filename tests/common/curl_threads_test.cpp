// The upload thread and the UI thread may both be first to set up libcurl.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "common/curlglue.h"

namespace {

TEST(CurlGlobalInit, TwoFirstCallersInitialiseOnce) {
    std::atomic<int> ready{0};
    auto first = [&ready] {
        ready.fetch_add(1);
        while (ready.load() < 2) {
        }
        CurlGlobalInitOnce();
    };
    std::thread a(first);
    std::thread b(first);
    a.join();
    b.join();
    CurlGlobalInitOnce();
    EXPECT_EQ(qvcommon::test::CurlGlobalInitCount(), 1);
    CurlGlobalCleanup();
    CurlGlobalCleanup();  // a second clean-up does nothing
}

}  // namespace
