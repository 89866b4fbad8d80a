// The order of replay commands as the replay thread applies them: several
// commands that arrive between two of its passes leave the recording as the
// last of them says. One session without threads; the thread's pass is
// replay_sync, called here.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "rec_replay.h"
#include "record_host.h"
#include "session_worker.h"
#include "soup_fakes.h"
#include "soup_session.h"
#include "vcon.h"
#include "vcon_client.h"

namespace {

using Lines = std::vector<std::string>;

int RefuseWorkerStart(const char* /*what*/) {
    return 11;  // no thread: the test makes the passes itself
}

class ReplayOrderTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::memset(&record_, 0, sizeof(record_));
        records_.Fill(&record_);
        records_.SetRecording(pdhost::MediaScript{});
        session_ = SoupSessionCreate(nullptr, &record_, &stream_);
        ASSERT_NE(session_, nullptr);
        session_->Authed.store(1);
        PdSetSessionWorkerHookForTest(&RefuseWorkerStart);
        Handle(pdclient::VconCreateRequest(kId, "spook"));
        vcon_ = VconAcquire(session_, kId);
        ASSERT_NE(vcon_, nullptr);
        VconRelease(vcon_);  // the list keeps it alive for the test
    }
    void TearDown() override {
        // A recording left open is closed as the thread's end would.
        vcon_->close_req.store(1);
        replay_sync(vcon_);
        DeinitSoupSession(nullptr, session_);
        PdSetSessionWorkerHookForTest(nullptr);
        EXPECT_EQ(PdVconRecordsForTest(), 0);
    }
    void Handle(const std::string& msg) {
        SoupHandleMessage(session_, msg.data(), static_cast<int32_t>(msg.size()));
    }
    void Command(const std::string& packet) {
        Handle(pdclient::VconDataRequest(static_cast<int>(kId), packet));
    }
    // The host's events, a close without the replay's number.
    Lines Events() {
        Lines events = std::exchange(events_, {});
        for (std::string& line : events) {
            if (line.rfind("rec close ", 0) == 0) {
                line = "rec close";
            }
        }
        return events;
    }

    static constexpr uint32_t kId = 3;
    Lines events_;
    pdhost::RecordHost records_{[this](const std::string& line) { events_.push_back(line); }};
    P2PDeviceRecord record_{};
    pdtest::FakeStream stream_;
    SoupSession* session_ = nullptr;
    SoupVcon* vcon_ = nullptr;
};

// Open then stop before the thread's next pass used to open the recording
// anyway (the close came first, finding nothing) and stream it although the
// peer had stopped.
TEST_F(ReplayOrderTest, TheLastCommandBeforeAPassWins) {
    const std::string open1 = pdclient::ReplayOpen(1, 3, 100, 200);
    const std::string open2 = pdclient::ReplayOpen(2, 3, 300, 400);
    const std::string stop = pdclient::ReplayCommand(4);
    struct Case {
        const char* name;
        bool open_first;  // a recording of open1 is open before the commands
        std::vector<std::string> commands;
        bool open_after;
        Lines events;
    } cases[] = {
        {"open, stop", false, {open1, stop}, false, {}},
        {"stop, open", false, {stop, open1}, true, {"rec open chs=0, types=3 begin=100 end=200"}},
        {"open, stop while open", true, {open2, stop}, false, {"rec close"}},
        {"stop, open while open",
         true,
         {stop, open2},
         true,
         {"rec close", "rec open chs=1, types=3 begin=300 end=400"}},
        {"open, stop, open",
         false,
         {open1, stop, open2},
         true,
         {"rec open chs=1, types=3 begin=300 end=400"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        vcon_->close_req.store(1);
        replay_sync(vcon_);
        if (c.open_first) {
            Command(open1);
            ASSERT_EQ(replay_sync(vcon_), 0);
            ASSERT_NE(vcon_->rec_ctx, nullptr);
        }
        Events();
        for (const std::string& command : c.commands) {
            Command(command);
        }
        EXPECT_EQ(replay_sync(vcon_), 0);
        EXPECT_EQ(vcon_->rec_ctx != nullptr, c.open_after);
        EXPECT_EQ(Events(), c.events);
        // The next pass changes nothing: no command is left over.
        EXPECT_EQ(replay_sync(vcon_), 0);
        EXPECT_EQ(vcon_->rec_ctx != nullptr, c.open_after);
        EXPECT_EQ(Events(), Lines{});
    }
}

}  // namespace
