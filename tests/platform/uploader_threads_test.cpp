// The upload thread and the settings window upload at the same time, each
// with its own uploader: nothing but the day's log is shared, so both
// succeed and ThreadSanitizer finds no race (libcurl's one-time set-up and
// the log writer are the meeting points).
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include "platform/idbelongfile.h"
#include "platform/idbelonguploader.h"
#include "platform_fixture.h"

namespace platformtest {
namespace {

using UploaderThreads = PlatformTest;

TEST_F(UploaderThreads, UploadThreadAndWindowUploadTogether) {
    WriteStation("[IPCChecParam]\r\nIDBelongSever=" + sim_->HttpAddress() + "\r\n");
    constexpr int kRounds = 4;
    std::atomic<int> threadOk{0};
    std::thread uploadThread([&] {
        IdBelongUploader neverShown;  // reads its server on first use
        for (int i = 0; i < kRounds; ++i) {
            std::string message;
            int code = -9;
            if (neverShown.UploadIdBelongData(qvplatform::MakeIdArray({"t_" + std::to_string(i)}),
                                              message, code)) {
                ++threadOk;
            }
        }
    });
    IdBelongUploader window;
    window.SetServer(sim_->HttpsBase());
    int windowOk = 0;
    for (int i = 0; i < kRounds; ++i) {
        std::string message;
        int code = -9;
        windowOk += window.UploadIdBelongData(qvplatform::MakeIdArray({"w_" + std::to_string(i)}),
                                              message, code)
                        ? 1
                        : 0;
    }
    uploadThread.join();
    EXPECT_EQ(threadOk.load(), kRounds);
    EXPECT_EQ(windowOk, kRounds);
    int signedOk = 0;
    for (const SimRequest& r : sim_->Requests()) {
        signedOk += r.signOk == 1 ? 1 : 0;
    }
    EXPECT_EQ(signedOk, 2 * kRounds);
}

}  // namespace
}  // namespace platformtest
