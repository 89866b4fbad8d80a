// Alarm pulls and alarm media on a session of the started library: the
// answers to pulls, the chunks of the media, stale handles, sends racing
// the session's end, and handles released with their session.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "alarm.h"
#include "media_fixture.h"
#include "pd_log.h"
#include "peer_stream.h"

namespace {

using Lines = std::vector<std::string>;

using pdtest::kLogin;

// The arguments go into the XML as they are, so a caller passes text that is already escaped:
// `&quot;` in `chn` stays a valid attribute, while a bare quote would end it early.
std::string Pull(const std::string& chn, const std::string& ticket, const std::string& type) {
    return "<SOUP version=\"1.1\"><AlarmMsg cmd=\"pull\" chn=\"" + chn + "\" ticket=\"" + ticket +
           "\" type=\"" + type + "\"/></SOUP>";
}

// The leading "bytes:" is part of the recorded unit, not of the XML. It marks a unit sent as plain
// bytes, while a 2.0 session's units start with "msg:". A test that parses the XML must cut this
// prefix off first.
std::string PullReply(const std::string& chn, const std::string& ticket, const std::string& type,
                      const std::string& status) {
    return "bytes:<SOUP version=\"1.1\"><AlarmMsg cmd=\"pull\" chn=\"" + chn + "\" ticket=\"" +
           ticket + "\" type=\"" + type + "\" status=\"" + status + "\"/></SOUP>";
}

// The record is zeroed first because `Encoding` gets four characters and no terminator. The quotes
// inside `Source` must come out escaped in the header: channel 3 gives `/alarm/"3".bin` here and
// `/alarm/&quot;3&quot;.bin` on the wire.
P2PAlarmInfo Info(int32_t type, int32_t channel) {
    P2PAlarmInfo info;
    std::memset(&info, 0, sizeof(info));
    info.Type = type;
    info.Channel = channel;
    std::snprintf(info.Source, sizeof(info.Source), "/alarm/\"%d\".bin", channel);
    std::memcpy(info.Encoding, "H264", 4);
    info.FrameRate = 25;
    info.Width = 640;
    info.Height = 360;
    return info;
}

// Byte i is (i * 131) >> 3 cut to eight bits, so the data starts 0, 16, 32, 49. It contains zero
// bytes, the first one at index 0, so code that handled the payload as a C string would lose data.
std::string Media(size_t size) {
    std::string data(size, '\0');
    for (size_t i = 0; i < size; ++i) {
        data[i] = static_cast<char>((i * 131) >> 3);
    }
    return data;
}

class AlarmTest : public pdtest::FakeSessionFixture {
  protected:
    // Each test starts with a logged-in session, since a pull before the login is refused. The
    // last `Sent()` throws away what the login produced, so a test counts only its own units.
    void SetUp() override {
        FakeSessionFixture::SetUp();
        Start();
        Open();
        Handle(kLogin);
        Sent();
    }
    void TearDown() override {
        Close();
        FakeSessionFixture::TearDown();
    }
    // A pull the host accepts; its handle.
    void* AcceptedPull(const std::string& type) {
        // The host's result must be set before the pull is handled, because the answer is taken
        // from it. The reply is drained here, and ticket 9 stays with the handle: media sent on it
        // later carries `ticket="9"`.
        host_.SetPullResult(0);
        Handle(Pull("1", "9", type));
        Sent();
        return host_.LastPull();
    }
};

TEST_F(AlarmTest, PullsAndTheirAnswers) {
    struct Row {
        const char* name;
        int32_t result;
        std::string chn, ticket, type;
        // The word "pull", then channel, ticket and type as numbers. Chn "007" with ticket "0012"
        // and type "img" reads "pull 7 12 3", although the reply repeats the texts with their
        // zeros.
        std::string event;  // the host's view
        std::string reply;
    };
    // Result 0 answers "ok" and -1 "not found"; -2 and 7 both answer "failed". In the last row the
    // number ends at the first character that is no digit, so `9999999999"` is clamped to
    // 2147483647 and `-3<&` gives -3.
    const Row rows[] = {
        {"found, texts echoed as sent", 0, "007", "0012", "img", "pull 7 12 3",
         PullReply("007", "0012", "img", "ok")},
        {"not found", -1, "1", "2", "small_img", "pull 1 2 2",
         PullReply("1", "2", "small_img", "not found")},
        {"failed", -2, "1", "2", "large_img", "pull 1 2 4",
         PullReply("1", "2", "large_img", "failed")},
        {"another result", 7, "1", "2", "video", "pull 1 2 5",
         PullReply("1", "2", "video", "failed")},
        {"texts escaped, numbers saturate", 0, "9999999999&quot;", "-3&lt;&amp;", "text",
         "pull 2147483647 -3 0", PullReply("9999999999&quot;", "-3&lt;&amp;", "text", "ok")},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        host_.SetPullResult(row.result);
        Handle(Pull(row.chn, row.ticket, row.type));
        EXPECT_EQ(host_.Events().back(), row.event);
        Lines sent = Sent();
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0], row.reply);
        // Six characters are cut off, the length of "bytes:", so that only the XML is checked.
        EXPECT_TRUE(pdtest::XmlWellFormed(sent[0].substr(6), dir_.path()));
    }
}

// Pulls that reach nobody: no reply, no handle left behind.
TEST_F(AlarmTest, RefusedPullsLeaveNothing) {
    // Handles are compared with this starting count, not with zero, so the test does not depend on
    // what is already held.
    size_t handles = AlarmPullsCountForTest();
    P2PSDKSetLogLevel(3);
    pdtest::LogCapture log;
    // This session is logged in, so the unknown type alone causes the refusal. The second pull has
    // a known type and is refused for the missing login.
    Handle(Pull("0", "1", "thumbnail"));
    Close();
    Open();  // a new session that has not logged in
    Handle(Pull("0", "1", "img"));
    P2PSDKSetLogLevel(0);
    EXPECT_EQ(Sent(), Lines{});
    EXPECT_EQ(host_.CountEvents("pull"), 0);
    EXPECT_EQ(log.Lines(),
              (Lines{"[ ERROR]MM-DD hh:mm:ss.mmm [DUD2UZ] Not Support AlarmMsgType:thumbnail",
                     "[ ERROR]MM-DD hh:mm:ss.mmm [DUD2UZ] AlarmMsg pull refused: not login"}));
    EXPECT_EQ(AlarmPullsCountForTest(), handles);

    // A host without OnAlarmPull: the pull is dropped.
    Close();
    Stop();
    // The callback has to be cleared between the stop and the next start, because the library
    // takes its callbacks at the start. `P2PSDKInit` is called directly here, so the fixture's
    // `started_` flag is set by hand.
    record_.OnAlarmPull = nullptr;
    P2PDeviceRecord record = record_;
    ASSERT_EQ(P2PSDKInit(&record), 0);
    started_ = true;
    Open();
    Handle(kLogin);
    Sent();
    Handle(Pull("0", "1", "img"));
    EXPECT_EQ(Sent(), Lines{});
    EXPECT_EQ(AlarmPullsCountForTest(), handles);
}

TEST_F(AlarmTest, MediaGoesInChunksOfHalfAMebibyte) {
    void* pull = AcceptedPull("video");
    ASSERT_NE(pull, nullptr);
    const std::string media = Media(1048576);
    P2PAlarmInfo info = Info(5, 3);
    ASSERT_EQ(P2PSDKSendAlarmMsg(pull, &info, media.data(), 1048576), 1048576);
    const std::string header =
        "<SOUP version=\"1.1\"><AlarmMsg cmd=\"data\" chn=\"3\" ticket=\"9\" type=\"video\" "
        "length=\"1048576\" cur_length=\"524288\"><video src=\"/alarm/&quot;3&quot;.bin\" "
        "enc=\"H264\" width=\"640\" height=\"360\" framerate=\"25\"/></AlarmMsg></SOUP>";
    Lines sent = Sent();
    ASSERT_EQ(sent.size(), 2u);
    // Both chunks carry the same header, since 1048576 is exactly 2 * 524288 and `cur_length` is
    // equal in both. One zero byte separates header and payload; it is built with a count because
    // a "\0" literal would convert to an empty string.
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(sent[i], "bytes:" + header + std::string(1, '\0') +
                               media.substr(static_cast<size_t>(i) * 524288, 524288));
    }

    // One byte more than a chunk: 524288 and then 1, on a 2.0 session as
    // messages; a picture type uses the img element.
    Handle("<SOUP version=\"2.0\"><devinfo/></SOUP>");
    Sent();
    const std::string odd = Media(524289);
    // The pull asked for "video", but type 3 in the info gives an `img` element: the element
    // follows the info, not the pull.
    info = Info(3, 1);
    ASSERT_EQ(P2PSDKSendAlarmMsg(pull, &info, odd.data(), 524289), 524289);
    sent = Sent();
    ASSERT_EQ(sent.size(), 2u);
    pdclient::PeerUnit first, second;
    // `rfind` at position 0 is a test for the prefix; the four characters of "msg:" are then cut
    // off before parsing.
    ASSERT_EQ(sent[0].rfind("msg:", 0), 0u);
    ASSERT_TRUE(pdclient::ParseUnit(sent[0].substr(4), &first));
    ASSERT_TRUE(pdclient::ParseUnit(sent[1].substr(4), &second));
    EXPECT_EQ(pdclient::XmlAttr(first.text, "cur_length"), "524288");
    EXPECT_EQ(pdclient::XmlAttr(second.text, "cur_length"), "1");
    EXPECT_EQ(pdclient::XmlAttr(second.text, "length"), "524289");
    EXPECT_NE(first.text.find("><img src="), std::string::npos);
    EXPECT_EQ(first.payload + second.payload, odd);
}

TEST_F(AlarmTest, SendsThatCannotGo) {
    void* pull = AcceptedPull("img");
    const std::string media = Media(100);
    // Type 0 can be pulled, as the "text" row above shows, yet sending types 0 and 1 ends in -1
    // and an error line.
    P2PAlarmInfo info = Info(0, 0);
    P2PSDKSetLogLevel(3);
    {
        pdtest::LogCapture log;
        EXPECT_EQ(P2PSDKSendAlarmMsg(pull, &info, media.data(), 100), -1);
        info.Type = 1;
        EXPECT_EQ(P2PSDKSendAlarmMsg(pull, &info, media.data(), 100), -1);
        EXPECT_EQ(log.Lines(),
                  (Lines{"[ ERROR]MM-DD hh:mm:ss.mmm [DUD2UZ] soup_send_alarmmsg not implemented "
                         "type:0",
                         "[ ERROR]MM-DD hh:mm:ss.mmm [DUD2UZ] soup_send_alarmmsg not implemented "
                         "type:1"}));
    }
    P2PSDKSetLogLevel(0);
    info.Type = 3;
    EXPECT_EQ(P2PSDKSendAlarmMsg(pull, &info, media.data(), -1), -1);
    EXPECT_EQ(P2PSDKSendAlarmMsg(pull, nullptr, media.data(), 100), -1);
    EXPECT_EQ(
        P2PSDKSendAlarmMsg(reinterpret_cast<void*>(uintptr_t{0xdead}), &info, media.data(), 100),
        -1)
        << "a token never given";
    // None of the failed calls put anything on the stream, and they do not use up the pull: the
    // same handle then sends its 100 bytes.
    EXPECT_EQ(Sent(), Lines{});
    EXPECT_EQ(P2PSDKSendAlarmMsg(pull, &info, media.data(), 100), 100);
    EXPECT_EQ(Sent().size(), 1u);

    // The session ends: its handle is stale from then on (ASan would see a
    // read through it).
    Close();
    EXPECT_EQ(P2PSDKSendAlarmMsg(pull, &info, media.data(), 100), -1);
    Open();
    Handle(kLogin);
    EXPECT_EQ(P2PSDKSendAlarmMsg(pull, &info, media.data(), 100), -1)
        << "a handle never passes to another session";
    Sent();
    EXPECT_EQ(Sent(), Lines{});
}

// The host sends while the session ends: every send either went whole or
// reports -1, and the end never waits out a send.
TEST_F(AlarmTest, SendsRacingTheSessionsEnd) {
    // 600000 bytes need two chunks, 524288 and 75712, so the session can also end between the
    // chunks of one send.
    const std::string media = Media(600000);
    for (int round = 0; round < 20; ++round) {
        void* pull = AcceptedPull("video");
        P2PAlarmInfo info = Info(5, 0);
        std::atomic<int> sent_ok{0};
        std::atomic<bool> stop{false};
        std::thread sender([&] {
            while (!stop.load()) {
                int32_t result = P2PSDKSendAlarmMsg(pull, &info, media.data(),
                                                    static_cast<int32_t>(media.size()));
                if (result == static_cast<int32_t>(media.size())) {
                    sent_ok.fetch_add(1);
                } else if (result == -1) {
                    return;  // the session has ended
                } else {
                    ADD_FAILURE() << "result " << result;
                    return;
                }
            }
        });
        // Even rounds wait until one send has gone whole, so the end meets a sender in full run.
        // Odd rounds close at once and may end the session before the first send.
        while (sent_ok.load() == 0 && round % 2 == 0) {
            std::this_thread::yield();
        }
        // The session closes while the sender still runs, and `stop` is set only afterwards; the
        // other way round the sender could leave before it met the end. The join must come before
        // the round's locals go, since the thread holds references to them.
        Close();
        stop.store(true);
        sender.join();
        stream_.TakeSent();
        Open();
        Handle(kLogin);
        Sent();
    }
}

TEST_F(AlarmTest, TenThousandPullsAreReleasedWithTheirSession) {
    size_t before = AlarmPullsCountForTest();
    // The host answers "not found", and still each pull keeps its handle until the session closes.
    // The count therefore grows by 10000 and falls back only after `Close()`.
    host_.SetPullResult(-1);
    const std::string pull = Pull("0", "1", "img");
    for (int i = 0; i < 10000; ++i) {
        Handle(pull);
    }
    EXPECT_EQ(AlarmPullsCountForTest(), before + 10000);
    EXPECT_EQ(Sent().size(), 10000u);
    Close();
    EXPECT_EQ(AlarmPullsCountForTest(), before);
}

}  // namespace
