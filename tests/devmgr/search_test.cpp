// The device manager's found-device map, channel slots and search thread:
// which answers are queued, in which order windows get them, and how often
// the search goes out.
#include <gtest/gtest.h>

#include <atomic>
#include <string_view>
#include <thread>

#include "devmgr_fixture.h"
#include "pl/sync.h"
#include "pl/time.h"
#include "qvtest/gbk.h"
#include "qvtest/manual_clock.h"

namespace {

using devtest::Record;

// AddDevice takes ownership of what it is given, so each call gets its own heap copy and the
// caller's record can be used again.
std::unique_ptr<SDevSearchInfo> Own(const SDevSearchInfo& r) {
    return std::make_unique<SDevSearchInfo>(r);
}

// AddDevice returns the queue length after the call, or 0 if the camera is already on a channel.
// TakeDevice clears the window's slot first and then moves the queued entry with the lowest cloud
// ID into it.
TEST_F(DevMngerTest, AddAndTakeFollowTheQueueRules) {
    auto m = Make();
    devtest::FakePanel panel;
    m->AttachUserCtrl(&panel);

    // Unsigned byte order: "\xC0..." after "a1"; a comparison on signed
    // char would hand it out first.
    EXPECT_EQ(m->AddDevice(Own(Record("B2", "10.0.0.2"))), 1u);
    EXPECT_EQ(m->AddDevice(Own(Record("\xC0Z", "10.0.0.5"))), 2u);
    EXPECT_EQ(m->AddDevice(Own(Record("a1", "10.0.0.4"))), 3u);
    EXPECT_EQ(m->AddDevice(Own(Record("A9", "10.0.0.3"))), 4u);
    // Same cloud ID and address: nothing changes; another address replaces.
    EXPECT_EQ(m->AddDevice(Own(Record("A9", "10.0.0.3", "OTHER"))), 4u);
    // The replacement is made in place, so the length stays 4, and window 1 later receives B2 with
    // 10.0.0.22.
    EXPECT_EQ(m->AddDevice(Own(Record("B2", "10.0.0.22"))), 4u);

    // Byte order decides: 'A' is 0x41, 'B' 0x42, 'a' 0x61 and the last ID starts with 0xC0. As a
    // signed char 0xC0 would be -64 and come before all of them.
    SDevSearchInfo* first = m->TakeDevice(0);
    ASSERT_NE(first, nullptr);
    EXPECT_STREQ(first->szCloudId, "A9");
    // The repeated A9 answer carried the model OTHER; the first model is still here, so the repeat
    // did not overwrite the entry.
    EXPECT_STREQ(first->szDeviceModel, "QV-SIM1");
    // The returned pointer is the slot's own record and not a copy, so the manager keeps the
    // ownership.
    EXPECT_EQ(m->GetChannelState(0), first);
    EXPECT_STREQ(m->TakeDevice(1)->szIpAddr, "10.0.0.22");
    EXPECT_STREQ(m->TakeDevice(2)->szCloudId, "a1");
    EXPECT_STREQ(m->TakeDevice(3)->szCloudId, "\xC0Z");

    // A camera on a channel answers again: it is not queued.
    EXPECT_EQ(m->AddDevice(Own(Record("a1", "10.0.0.4"))), 0u);
    // The channel check goes by cloud ID alone, so a new address does not bring the camera back
    // into the queue either.
    EXPECT_EQ(m->AddDevice(Own(Record("A9", "10.0.0.99"))), 0u);
    EXPECT_TRUE(m->IsOnChannel("a1"));

    // An empty queue still clears the window's slot.
    EXPECT_EQ(m->TakeDevice(2), nullptr);
    EXPECT_EQ(m->GetChannelState(2), nullptr);
    EXPECT_FALSE(m->IsOnChannel("a1"));
    // Once its slot is cleared, a1 can be queued again like a new camera.
    EXPECT_EQ(m->AddDevice(Own(Record("a1", "10.0.0.4"))), 1u);

    const std::vector<std::string> texts = panel.Texts();
    // Each take writes two texts, an empty one for the cleared slot and then the cloud ID. The
    // last take found the queue empty, so only its clearing text appears.
    const std::vector<std::string> expected = {
        "0:", "0:A9", "1:", "1:B2", "2:", "2:a1", "3:", "3:\xC0Z", "2:"};
    EXPECT_EQ(texts, expected);
}

// Valid windows are 0 to 3. A take for another window must not use up a queued camera, so the
// found count is still 1 after two such calls.
TEST_F(DevMngerTest, WindowsOutsideTheGridGetNothing) {
    auto m = Make();
    m->AddDevice(Own(Record("A1", "10.0.0.2")));
    EXPECT_EQ(m->TakeDevice(-1), nullptr);
    EXPECT_EQ(m->TakeDevice(4), nullptr);
    EXPECT_EQ(m->FoundCount(), 1u);
    EXPECT_EQ(m->GetCell(4), nullptr);
    EXPECT_EQ(m->GetCell(-1), nullptr);
    EXPECT_EQ(m->GetCell(3), &cells_[3]);
    EXPECT_EQ(m->GetChannelState(7), nullptr);
    EXPECT_FALSE(m->IsChannelChecked(4));
    EXPECT_FALSE(m->SelectAudioChannel(4));
    CDevMnger bare(DevMngerDeps{&client_, nullptr, nullptr});
    EXPECT_EQ(bare.GetCell(0), nullptr);  // before SetCellTag
}

// One collection round: the settings, the answers the client hands over, and the state expected
// afterwards. The queue is given as ID@address in the order of taking, router is what each window
// shows, and collected tells whether answers were fetched at all.
struct CollectCase {
    const char* name;
    std::string ini;
    std::vector<SDevSearchInfo> batch;  // newest answer first
    std::vector<std::string> queued;
    std::string router;
    bool collected;
};

TEST_F(DevMngerTest, CollectionRoundTable) {
    // The prefix switches collection on; cases add their device type index to the same section.
    const std::string smart = "[IPCChecParam]\r\nDevIP=smartmode\r\n";
    const CollectCase cases[] = {
        {"smartmode in lower case collects",
         smart,
         {Record("A1", "10.0.0.2")},
         {"A1@10.0.0.2"},
         "",
         true},
        {"a fixed DevIP stops collection",
         "[IPCChecParam]\r\nDevIP=10.1.1.5\r\n",
         {Record("A1", "10.0.0.2")},
         {},
         "",
         false},
        {"repeater ignored with type index 1",
         smart + "iDeviceTypeIndex=1\r\n",
         {Record("R1", "10.0.0.9", "REPEATER"), Record("A1", "10.0.0.2")},
         {"A1@10.0.0.2"},
         "",
         true},
        {"repeater is the router with type index 3",
         smart + "iDeviceTypeIndex=3\r\n",
         {Record("R1", "10.0.0.9", "REPEATER"), Record("A1", "10.0.0.2")},
         {"A1@10.0.0.2"},
         "10.0.0.9",
         true},
        {"repeater in any case is the router with type index 0",
         smart + "iDeviceTypeIndex=0\r\n",
         {Record("R1", "10.0.0.8", "repeater")},
         {},
         "10.0.0.8",
         true},
        {"a repeater answer without address keeps the router",
         smart + "iDeviceTypeIndex=3\r\n",
         {Record("R1", "10.0.0.9", "REPEATER"), Record("R2", "", "REPEATER")},
         {},
         "10.0.0.9",
         true},
        {"repeater queued like a camera with type index 2",
         smart + "iDeviceTypeIndex=2\r\n",
         {Record("R1", "10.0.0.9", "REPEATER"), Record("A1", "10.0.0.2")},
         {"A1@10.0.0.2", "R1@10.0.0.9"},
         "",
         true},
        {"an answer without address is ignored", smart, {Record("A1", "")}, {}, "", true},
        {"an IP conflict keeps the older answer",
         smart,
         {Record("A1", "10.0.0.3"), Record("A1", "10.0.0.2")},
         {"A1@10.0.0.2"},
         "",
         true},
        {"one answer twice is one entry",
         smart,
         {Record("A1", "10.0.0.2"), Record("A1", "10.0.0.2")},
         {"A1@10.0.0.2"},
         "",
         true},
    };
    // The log keeps growing over the cases and each manager adds one end line, so the expected
    // count goes up by one per case.
    int ended = 0;
    for (const CollectCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The settings are written before the manager exists, so its search thread cannot start
        // with those of the previous case.
        Ini(c.ini);
        devtest::FakeClient client;
        client.AddBatch(c.batch);
        // The windows, the client and the clock are declared outside the inner block because the
        // search thread uses them; they must outlive the manager.
        devtest::FakeCell cells[4];
        qvtest::ScopedManualClock clock;
        {
            CDevMnger m(DevMngerDeps{&client, nullptr, nullptr});
            m.SetCellTag({&cells[0], &cells[1], &cells[2], &cells[3]});
            m.StartSearch();
            // The thread must be asleep before time moves. Otherwise it could start its pause
            // after the advance and never reach the collection round.
            ASSERT_TRUE(clock->WaitForSleepers(1));
            clock->Advance(50);  // first pause, then the first collection round
            // The passes start at 0 and 50 ms and both send. Answers are fetched only after a
            // pass's pause, so at 50 ms one round at most has been collected.
            EXPECT_EQ(client.SendTimes().size(), 2u) << "the first two passes both search";
            EXPECT_EQ(client.RecvTimes().size(), c.collected ? 1u : 0u);
            EXPECT_EQ(Drain(m), c.queued);
            for (const devtest::FakeCell& cell : cells) {
                EXPECT_EQ(cell.Router(), c.router);
            }
            EXPECT_EQ(client.InitCalls(), 1);
        }
        // Leaving the block destroyed the manager, which ends the search thread; its end line is
        // in the log only from then on.
        EXPECT_EQ(Occurrences(Log(), "退出工具 = 已结束 搜索设备线程"), ++ended);
    }
}

TEST_F(DevMngerTest, SearchCadenceFollowsTheInterval) {
    // Two searches at start, then one per interval; every 101st pass pauses
    // 100 ms more.
    Ini("[IPCChecParam]\r\niSearchInterval=5000\r\n");
    qvtest::ScopedManualClock clock;
    auto m = Make();
    const std::uint64_t t0 = clock->NowMs();
    m->StartSearch();
    ASSERT_TRUE(clock->WaitForSleepers(1));
    // The extra 20 ms lie past the pass at 10000 but before the one at 10050, so no pass falls on
    // the edge of the measured time.
    clock->Advance(10020);
    std::vector<std::uint64_t> sends;
    for (std::uint64_t t : client_.SendTimes()) {
        sends.push_back(t - t0);
    }
    // Pass 101 begins at 5000 but makes its longer pause before searching, so that search goes out
    // at 5100. The next one still comes at 10000 and not at 10100: the due times count from the
    // start, so a late search does not shift those after it.
    EXPECT_EQ(sends, (std::vector<std::uint64_t>{0, 50, 5100, 10000}));
    const std::vector<std::uint64_t> recvs = client_.RecvTimes();
    // More than 150 rounds are needed so that the loop below reaches index 100, the round with the
    // longer gap: round 99 is at 5000 and round 100 at 5150.
    ASSERT_GT(recvs.size(), 150u);
    for (size_t i = 1; i < recvs.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(recvs[i] - recvs[i - 1], i == 100 || i == 201 ? 150u : 50u);
    }
    // The pass now asleep has been counted but has not collected yet, hence one more than the
    // rounds.
    EXPECT_EQ(m->SearchPasses(), recvs.size() + 1);
    m->StopThreads();
    EXPECT_TRUE(m->WaitSearchEnded(1000));
    EXPECT_TRUE(m->IsSearchEnded());
}

// Zero and negative values both fall back to 10000 ms; used as they are, they would make a search
// due on each pass. The rejected setting must also appear in the log.
TEST_F(DevMngerTest, ANonPositiveIntervalSearchesAtTheDefaultPeriod) {
    for (const char* interval : {"0", "-5"}) {
        SCOPED_TRACE(interval);
        Ini(std::string("[IPCChecParam]\r\niSearchInterval=") + interval + "\r\n");
        devtest::FakeClient client;
        qvtest::ScopedManualClock clock;
        CDevMnger m(DevMngerDeps{&client, nullptr, nullptr});
        const std::uint64_t t0 = clock->NowMs();
        m.StartSearch();
        ASSERT_TRUE(clock->WaitForSleepers(1));
        clock->Advance(20020);
        std::vector<std::uint64_t> sends;
        for (std::uint64_t t : client.SendTimes()) {
            sends.push_back(t - t0);
        }
        EXPECT_EQ(sends, (std::vector<std::uint64_t>{0, 50, 10000, 20000}));
        EXPECT_NE(Log().find(std::string("iSearchInterval=") + interval), std::string::npos);
        m.StopThreads();
        EXPECT_TRUE(m.WaitSearchEnded(1000));
    }
}

// The second StartSearch must not start another thread: the client is initialised once, and there
// are two searches instead of four. Before the first start the search counts as ended, so waiting
// for its end is not held up.
TEST_F(DevMngerTest, StartSearchRunsOnce) {
    qvtest::ScopedManualClock clock;
    auto m = Make();
    EXPECT_TRUE(m->IsSearchEnded());
    m->StartSearch();
    m->StartSearch();
    ASSERT_TRUE(clock->WaitForSleepers(1));
    EXPECT_FALSE(m->IsSearchEnded());
    clock->Advance(100);
    EXPECT_EQ(client_.InitCalls(), 1);
    EXPECT_EQ(client_.SendTimes().size(), 2u);
}

// Anything on the network may answer a search: a flood of new cloud IDs
// stops at the cap (one log line) instead of growing without end, while a
// queued camera's new address is still taken and a take makes room again.
TEST_F(DevMngerTest, FloodOfNewCloudIdsStopsAtTheCap) {
    auto m = Make();
    const std::size_t cap = CDevMnger::kMaxFoundDevices;
    for (std::size_t i = 0; i < cap + 50; ++i) {
        // Numbers from 100000 up have the same number of digits, so text order equals counting
        // order and F100000 is the first to be taken.
        const std::string cloud = "F" + std::to_string(100000 + i);
        m->AddDevice(Own(Record(cloud.c_str(), "10.0.0.9")));
    }
    EXPECT_EQ(m->FoundCount(), cap);
    const std::string full = "待测设备已达";
    EXPECT_EQ(Occurrences(Log(), full), 1);

    // The ID is already queued, so its address is replaced even at the cap, and the length does
    // not change.
    EXPECT_EQ(m->AddDevice(Own(Record("F100000", "10.0.0.10"))), cap);
    SDevSearchInfo* first = m->TakeDevice(0);
    ASSERT_NE(first, nullptr);
    EXPECT_STREQ(first->szIpAddr, "10.0.0.10");
    // The take left one free place, which A1 fills. A2 then meets a full queue again; it is
    // dropped and the length is still the cap.
    EXPECT_EQ(m->AddDevice(Own(Record("A1", "10.0.0.11"))), cap);
    EXPECT_EQ(m->AddDevice(Own(Record("A2", "10.0.0.12"))), cap);
    // Making room arms the log line again, so each time the queue fills up gives one line rather
    // than one per dropped answer.
    EXPECT_EQ(Occurrences(Log(), full), 2);
}

// A window whose router setter stays inside the call for a moment.
class SlowRouterCell : public devtest::FakeCell {
  public:
    // The pause comes before the address is stored, so another thread can try to untag the window
    // while this call is still inside it.
    void SetRouterAddress(std::string_view address) override {
        call.Linger();
        devtest::FakeCell::SetRouterAddress(address);
    }
    LingeringCall call;
};

TEST_F(DevMngerTest, UntaggingTheWindowsWaitsForTheRouterAddressInProgress) {
    // The search thread hands a repeater's address to the windows until the
    // process ends; the grid takes its windows away (SetCellTag({})) before
    // it destroys them, so no call may still be inside one afterwards.
    auto m = Make();
    SlowRouterCell cell;
    m->SetCellTag({&cell, nullptr, nullptr, nullptr});
    std::thread search([&] { m->SetRouterAddress("10.0.0.9"); });
    // Untagging starts only once the search thread is known to be inside the window's setter;
    // otherwise the test could pass without the two ever overlapping.
    ASSERT_EQ(cell.call.entered.Wait(30000), pl::WAIT_OBJECT_0);
    m->SetCellTag({});
    // From here the window counts as destroyed. SetCellTag must have returned only after the call
    // left the window, or the call would find this flag set and record it.
    cell.call.gone.store(true);
    search.join();
    EXPECT_FALSE(cell.call.calledAfterGone.load());
    // Waiting does not cancel the call: the address still arrived in the window.
    EXPECT_EQ(cell.Router(), "10.0.0.9");
    EXPECT_EQ(m->GetCell(0), nullptr);
}

}  // namespace
