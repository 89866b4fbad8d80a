// The operator panel under threads: the connection and upload threads queue
// their texts and read the panel's switches while the operator clicks.
// ThreadSanitizer runs this binary too.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>

#include "panelfixture.h"
#include "pl/thread.h"
#include "pl/ui/msg.h"

namespace {

using paneltest::PanelTest;

TEST_F(PanelTest, TextsFromSeveralThreadsLandWhileTheOperatorClicks) {
    Open(
        "[MultChannelSettings]\r\nDev1_Check=1\r\nDev2_Check=1\r\nDev3_Check=1\r\n"
        "Dev4_Check=1\r\n");
    constexpr int kRounds = 200;
    std::atomic<int> running{0};
    std::atomic<int> reads{0};
    for (int window = 0; window < 4; ++window) {
        running.fetch_add(1);
        ASSERT_TRUE(pl::StartWorker("PanelTextWorker", [this, window, &running, &reads] {
            SDevSearchInfo record{};
            for (int i = 0; i < kRounds; ++i) {
                std::snprintf(record.szCloudId, sizeof(record.szCloudId), "W%d-%03d", window, i);
                // As the device manager calls it: under its slot lock.
                manager_.SetChannelDevice(window, std::make_unique<SDevSearchInfo>(record));
                if (i % 3 == 0) {
                    manager_.ClearChannel(window);
                }
                panel_->SetUploadCounts(std::to_string(i), std::to_string(window), "0");
                reads.fetch_add(manager_.IsChannelChecked(window) + manager_.IsShowSucc() +
                                manager_.GetPtzMode());
            }
            record = SDevSearchInfo{};
            std::snprintf(record.szCloudId, sizeof(record.szCloudId), "LAST-%d", window);
            manager_.SetChannelDevice(window, std::make_unique<SDevSearchInfo>(record));
            running.fetch_sub(1);
        }));
    }
    // Meanwhile the operator switches windows and overlay contents.
    for (int i = 0; running.load() != 0 && i < 50; ++i) {
        CheckListRow(H(), 1342, i % 4, i % 2 == 0);
        Click(H(), 1383);
        Click(H(), 1191);
    }
    ASSERT_TRUE(pl::ui::WaitPumping([&] { return running.load() == 0; }, 10, 30000));
    Settle();
    for (int window = 0; window < 4; ++window) {
        EXPECT_EQ(IdCell(window), "LAST-" + std::to_string(window));
    }
    EXPECT_EQ(Text(H(), 1482), std::to_string(kRounds - 1));
    EXPECT_GE(reads.load(), 0);
    // The windows' records go before the manager does.
    for (int window = 0; window < 4; ++window) {
        manager_.ClearChannel(window);
    }
}

}  // namespace
