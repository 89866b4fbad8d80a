// Virtual connections on one session without a network or threads: the vcon
// commands, remote setup, the record server's classification, search
// replies byte for byte, and the replay's description, commands and frame
// heads. Worker starts are recorded and refused, so nothing here outlives
// a message; the threads themselves are tested in vcon_tunnel_test.cpp and
// replay_test.cpp. Two tests run real replay threads that a gate in the
// host's read holds, for a vcon created again while its old thread ends.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "frame_info.h"
#include "llist.h"
#include "media_fixture.h"
#include "pd_log.h"
#include "pd_test_util.h"
#include "rec_replay.h"
#include "rec_search.h"
#include "record_host.h"
#include "session_worker.h"
#include "soup_fakes.h"
#include "soup_session.h"
#include "vcon.h"
#include "vcon_client.h"

namespace {

using Lines = std::vector<std::string>;
using pdtest::FakeStream;
using namespace std::string_literals;

using pdtest::kE;
using pdtest::kI;
// Trace lines are compared whole with this prefix, so the time has to reach the comparison as
// these placeholder letters and not as digits.
const std::string kT = "[ TRACE]MM-DD hh:mm:ss.mmm [DUD2UZ] ";

// The worker hook is a plain function without a context argument, so the running fixture publishes
// its list here. Outside a test it is null, and a start is then refused without being recorded.
std::vector<std::string>* g_starts = nullptr;

int RecordWorkerStart(const char* what) {
    if (g_starts != nullptr) {
        g_starts->push_back(what);
    }
    // The number comes back in the log: the description test expects "errno:11:Resource
    // temporarily unavailable" after each refused start.
    return 11;  // EAGAIN: recorded, not made
}

// The NUL behind the XML belongs to the header, but length counts only the payload that follows
// the NUL.
std::string Header(int id, size_t length) {
    return "<SOUP version=\"1.1\"><vcon cmd=\"data\" id=\"" + std::to_string(id) + "\" length=\"" +
           std::to_string(length) + "\"/></SOUP>" + std::string(1, '\0');
}

// The search reply as the device sends it: vcon header, HTTP head, body.
std::string SearchMessage(int id, const std::string& body) {
    // Two lengths are at work here: Content-Length counts the body alone, while the vcon header's
    // length counts the HTTP head and the body together.
    std::string reply =
        "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nConnection: close\r\nContent-Length: " +
        std::to_string(body.size()) + "\r\n\r\n" + body;
    // The leading "bytes:" is the mark that Sent() puts before a raw send, so the result compares
    // directly with one entry of Sent().
    return "bytes:" + Header(id, reply.size()) + reply;
}

// Drives one logged-in session by calling its message handler directly. What leaves through the
// stream, what the host callbacks are asked and which threads would start land in three separate
// lists, so a test can check each effect of a message on its own.
class VconUnitTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Clearing comes before Fill: a callback that Fill does not set stays null instead of
        // holding garbage.
        std::memset(&record_, 0, sizeof(record_));
        records_.Fill(&record_);
        session_ = SoupSessionCreate(nullptr, &record_, &stream_);
        ASSERT_NE(session_, nullptr);
        // Login is set by hand, as a session that is not logged in refuses each vcon create, as
        // CommandTable shows.
        session_->Authed.store(1);
        g_starts = &starts_;
        // The hook goes in before the first message, so no request of a test can start a real
        // thread unless the test takes the hook out again.
        PdSetSessionWorkerHookForTest(&RecordWorkerStart);
        PdLogSetThreshold(6);
    }
    void TearDown() override {
        // The session goes first, while the hook and the starts list are still in place. The
        // record count further down means something only after this call, since listed vcons live
        // as long as their session.
        DeinitSoupSession(nullptr, session_);
        PdSetSessionWorkerHookForTest(nullptr);
        g_starts = nullptr;
        // The threshold is global and tests move it to 3 or 7, so it goes back to 6 for whatever
        // test runs next.
        PdLogSetThreshold(6);
        EXPECT_EQ(PdVconRecordsForTest(), 0) << "a vcon record outlived its session";
    }
    // The message is handled in this call and on this thread, so its effects can be read right
    // after it. The size is passed along because messages hold NULs between header and payload.
    void Handle(const std::string& msg) {
        SoupHandleMessage(session_, msg.data(), static_cast<int32_t>(msg.size()));
    }
    void Create(int id, const std::string& app) { Handle(pdclient::VconCreateRequest(id, app)); }
    void Data(int id, const std::string& payload) {
        Handle(pdclient::VconDataRequest(id, payload));
    }
    // Takes the sent units out of the stream, so each call gives only what was sent since the last
    // one. The prefix keeps apart a raw byte send and a send as one message, which the reply rule
    // chooses between.
    std::vector<std::string> Sent() {
        std::vector<std::string> out;
        for (auto& sent : stream_.TakeSent()) {
            out.push_back((sent.kind == FakeStream::kBytes ? "bytes:" : "msg:") + sent.data);
        }
        return out;
    }
    // Leaves the list empty, so events of one case cannot satisfy the check of the next.
    std::vector<std::string> Events() { return std::exchange(events_, {}); }
    // Gives the reference back at once, so the test adds no lasting hold on the vcon. The pointer
    // may be null when the id is not listed, and it must not be used once the vcon may have been
    // freed.
    SoupVcon* Vcon(int id) {
        SoupVcon* vcon = VconAcquire(session_, static_cast<uint32_t>(id));
        VconRelease(vcon);  // the list keeps it alive for the test
        return vcon;
    }

    // Declared before records_, whose callback writes into it: members are destroyed in reverse
    // order, so the list outlives the host that appends to it.
    std::vector<std::string> events_;
    pdhost::RecordHost records_{[this](const std::string& line) { events_.push_back(line); }};
    // The session gets the address of this record, so a test can swap or clear a callback after
    // the session exists and the next message sees the change.
    P2PDeviceRecord record_{};
    FakeStream stream_;
    SoupSession* session_ = nullptr;
    std::vector<std::string> starts_;
};

// Which record-server handler the bytes of a "spook" vcon reach: only the
// data's own bytes count (NULs included), never past its length.
TEST(VconClassify, ByContentWithinTheLength) {
    // Serves as a valid open packet and, with its first byte changed to 0xAA, as proof that the
    // leading 0xAB is required.
    const std::string cmd5 = pdclient::ReplayOpen(1, 0, 0, 0);
    // A command's code sits at offset 5 behind 0xAB. The case "bubble beats a command head" has 5
    // there and would read as command 5, but the request text behind it decides. For kinds other
    // than a command the code stays 0.
    struct Case {
        const char* name;
        std::string data;
        VconDataKind kind;
        int32_t code;
    } cases[] = {
        {"shorter than 10", "<recsearc", kVconDataNone, 0},
        {"search", "<vorn><recsearch/></vorn>", kVconDataSearch, 0},
        {"search after NULs", "\0\0\0<recsearch a/>\0</vorn>"s, kVconDataSearch, 0},
        {"search without </vorn>", "<vorn><recsearch/></vor", kVconDataNone, 0},
        {"bubble", "GET /bubble/live?ch=0&stream=1 HTTP/1.1\r\n\r\n", kVconDataBubble, 0},
        {"bubble beats a command head", "\xAB\0\0\0\0\x05GET /bubble/live"s, kVconDataBubble, 0},
        {"command 5", cmd5, kVconDataCommand, 5},
        {"command 7", pdclient::ReplayCommand(7), kVconDataCommand, 7},
        {"code 6 is none", pdclient::ReplayCommand(6), kVconDataNone, 0},
        {"code 9 is none", pdclient::ReplayCommand(9), kVconDataNone, 0},
        {"no 0xAB", std::string("\xAA") + cmd5.substr(1), kVconDataNone, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Set anew for each case, so a code left by an earlier command cannot show up in a case
        // that should report none.
        int32_t code = 0;
        EXPECT_EQ(ClassifyVconData(c.data.data(), static_cast<int32_t>(c.data.size()), &code),
                  c.kind);
        EXPECT_EQ(code, c.code);
    }
    // The length bounds the search: a match in the bytes after it counts
    // for nothing.
    const std::string tail = "GET /bubble/live";
    // The text has 16 bytes and only 12 are offered, so the classifier may see "GET /bubble/" and
    // not the "live" that would complete the match.
    int32_t code = 0;
    EXPECT_EQ(ClassifyVconData(tail.data(), 12, &code), kVconDataNone);
    // A null pointer counts as no data even when the length claims 100 bytes.
    EXPECT_EQ(ClassifyVconData(nullptr, 100, &code), kVconDataNone);
}

// The client reads the vcon id of a device's data message as a whole 32-bit
// number; a hostile device's other texts are no vcon message (never a
// crash of the client).
TEST(VconClientMessage, IdIsAWhole32BitNumber) {
    // The accepted range ends exactly at the 32-bit limits: 2147483647 is taken and 2147483648 is
    // not, and -2147483648 is taken while -2147483649 is not. A sign counts only once and in
    // front, and one trailing letter spoils the whole number. The value column is read only where
    // ok is true.
    struct Case {
        const char* id;
        bool ok;
        int32_t value;
    } cases[] = {
        {"1", true, 1},
        {"-7", true, -7},
        {"2147483647", true, INT32_MAX},
        {"-2147483648", true, INT32_MIN},
        {"", false, 0},
        {"-", false, 0},
        {"--", false, 0},
        {"--1", false, 0},
        {"1-2", false, 0},
        {"-1-", false, 0},
        {"2147483648", false, 0},
        {"-2147483649", false, 0},
        {"99999999999", false, 0},
        {"12a", false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        pdclient::PeerUnit unit;
        // The unit is put together by hand, and its stated length of 2 matches the payload "ab",
        // so the id text alone decides whether a case passes.
        unit.kind = pdclient::PeerUnit::kData;
        unit.text = std::string("<SOUP version=\"1.1\"><vcon cmd=\"data\" id=\"") + c.id +
                    "\" length=\"2\"/></SOUP>";
        unit.payload = "ab";
        pdclient::VconMessage message;
        bool ok = false;
        // The assignment happens inside the macro, so a throw would be reported here and leave ok
        // false instead of ending the test.
        EXPECT_NO_THROW(ok = pdclient::ParseVconMessage(unit, &message));
        EXPECT_EQ(ok, c.ok);
        if (c.ok) {
            EXPECT_EQ(message.id, c.value);
            EXPECT_EQ(message.payload, "ab");
        }
    }
}

// The vcon commands' edge cases: what stays in the list, what is logged,
// and that nothing is ever answered.
TEST_F(VconUnitTest, CommandTable) {
    // The listed column counts vcons after the last message. A destroyed vcon stays in the list,
    // so create and destroy of "web" still gives 1. Ids are logged unsigned, which turns -1 into
    // 4294967295, and data for an unknown id or an unserved name leaves no log line.
    struct Case {
        const char* name;
        bool authed;
        std::vector<std::string> messages;
        int listed;
        Lines log;
    } cases[] = {
        {"create",
         true,
         {pdclient::VconCreateRequest(1, "spook")},
         1,
         {kI + "\"spook\" create vcon[1] over p2p!"}},
        {"an existing id changes nothing",
         true,
         {pdclient::VconCreateRequest(1, "spook"), pdclient::VconCreateRequest(1, "RemoteSetup")},
         1,
         {kI + "\"spook\" create vcon[1] over p2p!", kE + "already exist a vcon use vcon[1]"}},
        {"destroy of an unknown id",
         true,
         {pdclient::VconDestroyRequest(9)},
         0,
         {kI + "vcon[9] destroyed already!"}},
        {"another name: made, data dropped, destroyed, kept closed",
         true,
         {pdclient::VconCreateRequest(2, "web"), pdclient::VconDataRequest(2, "GET / HTTP/1.1"),
          pdclient::VconDestroyRequest(2)},
         1,
         {kI + "\"web\" create vcon[2] over p2p!", kI + "\"web\" destory vcon[2] over p2p "}},
        {"data for an unknown id", true, {pdclient::VconDataRequest(5, "x")}, 0, {}},
        {"not logged in",
         false,
         {pdclient::VconCreateRequest(1, "spook")},
         0,
         {kE + "vcon create refused: not login"}},
        {"a long name is cut to 63",
         true,
         {pdclient::VconCreateRequest(-1, std::string(100, 'n'))},
         1,
         {kI + "\"" + std::string(63, 'n') + "\" create vcon[4294967295] over p2p!"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own session, so ids and list sizes start from nothing. It shares
        // record_ and stream_ with the fixture's session, so Sent() and Events() cover it as well.
        SoupSession* session = SoupSessionCreate(nullptr, &record_, &stream_);
        session->Authed.store(c.authed ? 1 : 0);
        // Capturing begins after the session is made, so only lines caused by the case's messages
        // are compared.
        pdtest::LogCapture log;
        for (const std::string& message : c.messages) {
            SoupHandleMessage(session, message.data(), static_cast<int32_t>(message.size()));
        }
        EXPECT_EQ(log.Lines(), c.log);
        // The size has to be read before the session, which owns the list, is torn down.
        EXPECT_EQ(LListSize(session->VconList), c.listed);
        EXPECT_EQ(Sent(), Lines{});
        DeinitSoupSession(nullptr, session);
    }
    EXPECT_EQ(Events(), Lines{}) << "the host hears of none of these";
}

// A peer cannot make vcons without end: each may hold a thread, a socket
// and a replay buffer. A destroyed, idle vcon gives its place to a new one;
// one created again after its destroy does not.
TEST_F(VconUnitTest, VconsPerSessionAreBounded) {
    // Ids 0 to 63 fill the session, so the create of id 64 below is the first one over the limit.
    for (int id = 0; id < kVconMaxPerSession; ++id) {
        Create(id, "RemoteSetup");
    }
    {
        pdtest::LogCapture log;
        Create(kVconMaxPerSession, "spook");
        EXPECT_EQ(log.Lines(), Lines{kE + "vcon create refused: 64 vcons open"});
    }
    // Both vcons are now destroyed but still listed. Taking up 6 again leaves 5 as the only idle
    // one, so id 100 gets its place and id 101 is refused. The list holds 64 entries throughout.
    Handle(pdclient::VconDestroyRequest(5));
    Handle(pdclient::VconDestroyRequest(6));
    Create(6, "RemoteSetup");  // taken up again
    Create(100, "spook");
    Create(101, "spook");
    EXPECT_EQ(LListSize(session_->VconList), kVconMaxPerSession);
    // A null result carries no reference, so nothing has to be released here.
    EXPECT_EQ(VconAcquire(session_, 5), nullptr) << "the destroyed vcon gave its place";
    EXPECT_NE(Vcon(6), nullptr);
    EXPECT_NE(Vcon(100), nullptr);
    EXPECT_EQ(VconAcquire(session_, 101), nullptr);
    // The host now answers with one byte "k", which shows that the vcon taken up again still
    // reaches OnRemoteSetup and is not merely listed.
    records_.SetRemoteSetup(1, "k");
    Data(6, "still there");
    EXPECT_EQ(Sent(), Lines{"bytes:" + Header(6, 1) + "k"});
}

// OnRemoteSetup's result decides the answer: 0 to 3840 bytes go back behind
// the header by the reply rule, anything else sends nothing.
TEST_F(VconUnitTest, RemoteSetupAnswers) {
    // The name has a suffix behind "RemoteSetup" and its data still reach the setup callback.
    Create(4, "RemoteSetup-1");
    // The result counts as the length of the answer, so 0 still sends a header with length 0,
    // while -1 and 3841 send nothing at all. The pair 3840 and 3841 pins the upper edge.
    struct Case {
        const char* name;
        int32_t result;
        Lines sent;
    } cases[] = {
        {"100 bytes", 100, {"bytes:" + Header(4, 100) + std::string(100, 'a')}},
        {"nothing to say", 0, {"bytes:" + Header(4, 0)}},
        {"the whole room", 3840, {"bytes:" + Header(4, 3840) + std::string(3840, 'a')}},
        {"more than the room", 3841, {}},
        {"a failure", -1, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        records_.SetRemoteSetup(c.result, "a");
        // The payload holds a NUL in the middle. The event "setup 6" shows that the host gets the
        // full six bytes and not the three before the NUL.
        Data(4, std::string("set\0me", 6));
        EXPECT_EQ(Sent(), c.sent);
        EXPECT_EQ(Events(), Lines{"setup 6"});
    }
    // Version 2.0 answers as one message.
    records_.SetRemoteSetupEcho();
    // The payload is echoed, so the length in the header is 7. Only the version in the request
    // differs from the cases above, and it alone turns "bytes:" into "msg:".
    Handle(pdclient::VconDataRequest(4, "echo me", "2.0"));
    EXPECT_EQ(Sent(), Lines{"msg:" + Header(4, 7) + "echo me"});

    // Cleared while the vcon is already open, so the missing callback has to be noticed when data
    // arrive and not only at create.
    record_.OnRemoteSetup = nullptr;
    Data(4, "anyone?");
    EXPECT_EQ(Sent(), Lines{}) << "a host without OnRemoteSetup answers nothing";
}

// The whole reply of a search, byte for byte, and what the host is asked.
TEST_F(VconUnitTest, SearchReplyByteForByte) {
    // Channel, type, begin and end of each item appear in the reply, while the last value, 77 or
    // 78, does not.
    records_.SetSearch({{{0, 1, 1466496000, 1466496059, 77}, {2, 1, 1466496060, 1466496119, 78}}});
    Create(3, "spook");
    pdclient::RecSearchQuery query;
    query.pwd = "pw";
    // Bits 0 and 2 are set in 5, so the host is asked for channels 0 and 2.
    query.masks[0] = 5;
    query.types = 3;
    query.date = "2016-6-21";
    query.begin = "8:0:0";
    query.end = "23:59:59";
    Data(3, pdclient::RecSearchText(query));
    // Both times are UTC: 8:0:0 gives 1466496000, and 23:59:59 is 57599 seconds later, 1466553599.
    // The capacity of 10 is the query's default, since the test sets no count.
    EXPECT_EQ(Events(), Lines{"search chs=0,2, types=3 begin=1466496000 end=1466553599 index=0 "
                              "cap=10"});
    // An item line carries the running index in its second field, then channel, type, begin and
    // end. The second item, on channel 2, therefore reads 0|1|2|1 before its times.
    const std::string body =
        "<vorn ver=\"\" squ=\"0\" dir=\"1\" errno=\"0\">\r\n\t<recsearch errno=\"0\" usr=\"admin\" "
        "pwd=\"pw\" channels=\"5\" types=\"3\" date=\"2016-6-21\" begin=\"8:0:0\" "
        "end=\"23:59:59\" session_index=\"0\" session_count=\"2\" session_total=\"2\">\r\n"
        "\t\t<s>0|0|0|1|1466496000|1466496059</s>\r\n"
        "\t\t<s>0|1|2|1|1466496060|1466496119</s>\r\n"
        "\t</recsearch>\r\n</vorn>\r\n";
    EXPECT_EQ(Sent(), Lines{SearchMessage(3, body)});
    SoupVcon* vcon = Vcon(3);
    // The list stays on the vcon after the reply has gone out.
    EXPECT_EQ(vcon->chn_count, 2);
    EXPECT_EQ(vcon->chn_list[1], 2) << "the search sets the vcon's channel list";
}

// Search requests and what the host and the peer see of them.
TEST_F(VconUnitTest, SearchCases) {
    Create(3, "spook");
    std::vector<RecSearchItem> seven;
    for (int i = 0; i < 7; ++i) {
        // Begin times run from 100 to 106, so each item can be told from its neighbours and a
        // wrong cut would show.
        seven.push_back({i, 2, 100u + static_cast<uint32_t>(i), 200, 0});
    }
    // Bit 0 of the third mask is channel 64, from 2 * 32 + 0. A missing date asks for 4294967295,
    // which is -1 as an unsigned word. Month 13 of 2016 carries into January 2017, 1483228800, and
    // an end of "2" means two o'clock, 7200 seconds later. A missing session_count asks for 0
    // items.
    struct Case {
        const char* name;
        std::string request;
        pdhost::SearchScript script;
        std::string event;                  // "" when the host must not be asked
        std::vector<std::string> in_reply;  // texts the reply holds
        std::vector<std::string> items;     // the reply's item lines
    } cases[] = {
        {"only channelsext2: channel 64, attributes begin with a blank",
         "<vorn><recsearch channelsext2=\"1\" date=\"2016-6-21\" begin=\"8:0:0\" end=\"8:0:0\" "
         "session_count=\"1\"/></vorn>",
         {},
         "search chs=64, types=0 begin=1466496000 end=1466496000 index=0 cap=1",
         {"pwd=\"\"  channelsext2=\"1\" types=\"0\""},
         {}},
        {"all 32 channels of mask 0",
         "<vorn><recsearch channels=\"4294967295\" session_count=\"0\"/></vorn>",
         {},
         "search chs=0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,22,23,24,25,26,27,28,"
         "29,30,31, types=0 begin=4294967295 end=4294967295 index=0 cap=0",
         {"pwd=\"\" channels=\"4294967295\" types="},
         {}},
        {"paging from index 10",
         "<vorn><recsearch channels=\"1\" session_index=\"10\" session_count=\"3\"/></vorn>",
         {{{0, 1, 5, 6, 0}, {0, 1, 7, 8, 0}, {0, 1, 9, 10, 0}}},
         "search chs=0, types=0 begin=4294967295 end=4294967295 index=10 cap=3",
         {"session_index=\"10\" session_count=\"3\" session_total=\"3\""},
         {"0|10|0|1|5|6", "0|11|0|1|7|8", "0|12|0|1|9|10"}},
        {"the index wraps as a 32-bit word",
         "<vorn><recsearch session_index=\"2147483647\" session_count=\"2\"/></vorn>",
         {{{0, 1, 5, 6, 0}, {0, 1, 7, 8, 0}}},
         "search chs= types=0 begin=4294967295 end=4294967295 index=2147483647 cap=2",
         {},
         {"0|2147483647|0|1|5|6", "0|-2147483648|0|1|7|8"}},
        {"the host's count is clamped to the capacity",
         "<vorn><recsearch session_count=\"3\"/></vorn>",
         {seven, 7, 40},
         "search chs= types=0 begin=4294967295 end=4294967295 index=0 cap=3",
         {"session_count=\"3\" session_total=\"40\""},
         {"0|0|0|2|100|200", "0|1|1|2|101|200", "0|2|2|2|102|200"}},
        {"a negative count from the host reads 0",
         "<vorn><recsearch session_count=\"3\"/></vorn>",
         {seven, -5, 7},
         "search chs= types=0 begin=4294967295 end=4294967295 index=0 cap=3",
         {"session_count=\"0\" session_total=\"7\""},
         {}},
        {"at most 1000 items are asked for",
         "<vorn><recsearch session_count=\"5000\"/></vorn>",
         {},
         "search chs= types=0 begin=4294967295 end=4294967295 index=0 cap=1000",
         {"session_count=\"0\" session_total=\"0\""},
         {}},
        {"types and times as the host gets them",
         "<vorn><recsearch types=\"-7\" date=\"2016-13-1\" begin=\"0:0:0\" end=\"2\"/></vorn>",
         {},
         "search chs= types=-7 begin=1483228800 end=1483236000 index=0 cap=0",
         {"types=\"-7\" date=\"2016-13-1\" begin=\"0:0:0\" end=\"2\""},
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A script may give a count and a total apart from its items. The count is clamped to the
        // capacity, so 7 becomes 3, and a negative one reads 0, while the total of 40 passes
        // through unchanged.
        records_.SetSearch(c.script);
        Data(3, c.request);
        EXPECT_EQ(Events(), Lines{c.event});
        auto sent = Sent();
        // An assertion, because the lines below index the first entry.
        ASSERT_EQ(sent.size(), 1u);
        pdclient::PeerUnit unit;
        // Cuts off the six characters of "bytes:", which Sent() added and the client's parser does
        // not know.
        ASSERT_TRUE(pdclient::ParseUnit(sent[0].substr(6), &unit));
        pdclient::RecSearchAnswer answer;
        ASSERT_TRUE(pdclient::ParseRecSearchReply(unit.payload, &answer)) << unit.payload;
        for (const std::string& text : c.in_reply) {
            EXPECT_NE(answer.search.find(text), std::string::npos) << answer.search;
        }
        // The whole list is compared, so an extra or reordered item fails the case just as a
        // missing one does.
        EXPECT_EQ(answer.items, c.items);
    }

    // Without OnRecSearch the peer still gets an answer: nothing found.
    record_.OnRecSearch = nullptr;
    // The callback is looked up when the request arrives, so clearing it on an open vcon takes
    // effect here. The reply then has its closing tag directly after the head, with no item lines
    // between.
    Data(3, "<vorn><recsearch session_count=\"10\"/></vorn>");
    auto sent = Sent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_NE(sent[0].find("session_count=\"0\" session_total=\"0\">\r\n\t</recsearch>"),
              std::string::npos);
}

// Requests that are no search get no answer, and the host is not asked.
TEST_F(VconUnitTest, SearchRefusals) {
    Create(3, "spook");
    // Trace lines are let through, so the checks for the two passwords cover the most detailed
    // output this test file asks for.
    PdLogSetThreshold(7);
    // The first element takes 32 bytes, the blanks 1000 and "<vorn>" 6, so "<recsearch" begins at
    // offset 1038. The classifier looks through the whole data and still calls it a search; the
    // parser behind it is the one that refuses. The two pwd spellings check masking with and
    // without blanks and with both kinds of quotes.
    const std::string padded = "<x pwd=\"hunter2\" pwd = 'other'/>" + std::string(1000, ' ') +
                               "<vorn><recsearch session_count=\"1\"/></vorn>";
    // Each text contains both "<recsearch" and "</vorn>", so each passes classification and is
    // turned down later. In the second case the name stands only inside an XML comment, which
    // leaves the root without a child.
    struct Case {
        const char* name;
        std::string data;
        std::string log;  // a line the log must hold, "" for none
    } cases[] = {
        {"\"<recsearch\" only past the first 1023 bytes", padded,
         "parse_remote_search_pack err: invalid_pack:<x pwd=\"*******\" pwd = '*****'/>"},
        {"a root without a child", "<vorn><!-- <recsearch --></vorn>", ""},
        {"not well-formed", "<vorn><recsearch session_count=\"1\"></vorn>", ""},
        {"a negative session_count", "<vorn><recsearch session_count=\"-1\"/></vorn>",
         "do_remote_search err: bad session_count:-1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        pdtest::LogCapture log;
        Data(3, c.data);
        EXPECT_EQ(Sent(), Lines{});
        EXPECT_EQ(Events(), Lines{});
        const std::string& text = log.Text();
        if (!c.log.empty()) {
            EXPECT_NE(text.find(c.log), std::string::npos) << text;
        }
        // Checked for each case, though only the padded one holds the passwords. The masks keep
        // the length: seven stars for the first and five for the second.
        EXPECT_EQ(text.find("hunter2"), std::string::npos);
        EXPECT_EQ(text.find("other"), std::string::npos);
    }
}

// 200 records do not fit one reply: whole lines only, the reply within
// 6016 bytes, Content-Length right, session_count the lines sent, and the
// body still well-formed.
TEST_F(VconUnitTest, LargeSearchKeepsWholeLines) {
    pdhost::SearchScript script;
    // Each record lasts a minute and the channels go round from 0 to 3, so the expected text of a
    // line can be computed from its index alone.
    for (int i = 0; i < 200; ++i) {
        script.items.push_back({i % 4, 1, 1466496000u + 60u * static_cast<uint32_t>(i),
                                1466496059u + 60u * static_cast<uint32_t>(i), 0});
    }
    records_.SetSearch(script);
    Create(3, "spook");
    // The user name holds an escaped "&", so the echo has to escape it again or the body would
    // fail the XML check at the end.
    Data(3,
         "<vorn><recsearch usr=\"a&amp;b\" channels=\"15\" date=\"2016-6-21\" begin=\"0:0:0\" "
         "end=\"23:59:59\" session_count=\"200\"/></vorn>");
    auto sent = Sent();
    ASSERT_EQ(sent.size(), 1u);
    pdclient::PeerUnit unit;
    ASSERT_TRUE(pdclient::ParseUnit(sent[0].substr(6), &unit));
    EXPECT_LE(unit.payload.size(), 6015u);
    pdclient::RecSearchAnswer answer;
    ASSERT_TRUE(pdclient::ParseRecSearchReply(unit.payload, &answer));
    EXPECT_EQ(answer.content_length, static_cast<long long>(answer.body.size()));
    // The body has its own limit below that of the whole payload, which also has to hold the HTTP
    // head.
    EXPECT_LE(answer.body.size(), 5299u);
    // These bounds show that the reply was cut but not nearly emptied. The exact number of lines
    // is left open and read from the answer instead.
    ASSERT_GT(answer.items.size(), 50u);
    ASSERT_LT(answer.items.size(), 200u);
    // The count in the head has to match the lines that really fit, not the 200 the host
    // delivered, which remain visible as the total.
    EXPECT_NE(answer.search.find("session_count=\"" + std::to_string(answer.items.size()) +
                                 "\" session_total=\"200\""),
              std::string::npos);
    // With 60 lines, for example, the last index is 59, the channel 59 % 4 = 3, and the times
    // 1466499540 and 1466499599. A line cut in the middle would not match.
    EXPECT_EQ(answer.items.back(), "0|" + std::to_string(answer.items.size() - 1) + "|" +
                                       std::to_string((answer.items.size() - 1) % 4) + "|1|" +
                                       std::to_string(1466496000 + 60 * (answer.items.size() - 1)) +
                                       "|" +
                                       std::to_string(1466496059 + 60 * (answer.items.size() - 1)));
    // The two closing tags with their line ends take 24 bytes. Their room has to be kept free
    // while items are added, or a full reply would lose them.
    EXPECT_EQ(answer.body.substr(answer.body.size() - 24), "\t</recsearch>\r\n</vorn>\r\n");
    pdtest::TempDir dir;
    EXPECT_TRUE(pdtest::XmlWellFormed(answer.body, dir.path()));
}

// Quotes and markup in the echoed texts cannot break the reply, and the
// password never reaches the log, even at trace level.
TEST_F(VconUnitTest, SearchEchoesEscapedAndLogsNoPassword) {
    Create(3, "spook");
    PdLogSetThreshold(7);
    pdtest::LogCapture log;
    pdclient::RecSearchQuery query;
    // The query holds raw quotes and markup, and the reply must show them as entities; a bare
    // quote would end the attribute early.
    query.usr = "ad\"min<";
    query.pwd = "p\"w&x>sEcr3t";
    // The quote makes this no proper date, yet the search is answered and the text echoed as it
    // came.
    query.date = "2016\"-6-21";
    Data(3, pdclient::RecSearchText(query));
    auto sent = Sent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_NE(sent[0].find("usr=\"ad&quot;min&lt;\" pwd=\"p&quot;w&amp;x&gt;sEcr3t\""),
              std::string::npos);
    EXPECT_NE(sent[0].find("date=\"2016&quot;-6-21\""), std::string::npos);
    pdtest::TempDir dir;
    pdclient::PeerUnit unit;
    ASSERT_TRUE(pdclient::ParseUnit(sent[0].substr(6), &unit));
    pdclient::RecSearchAnswer answer;
    ASSERT_TRUE(pdclient::ParseRecSearchReply(unit.payload, &answer));
    EXPECT_TRUE(pdtest::XmlWellFormed(answer.body, dir.path()));
    const std::string& text = log.Text();
    // Makes sure trace lines were captured at all; without this the two searches below would pass
    // on an empty log.
    EXPECT_NE(text.find("FetchRecList"), std::string::npos);
    EXPECT_EQ(text.find("sEcr3t"), std::string::npos);
    EXPECT_EQ(text.find("ad\"min"), std::string::npos);
}

// Dates and times of a search as UTC seconds; -1 for what no unsigned
// 32-bit time can carry.
TEST(VconSearchTime, Table) {
    // Zero is a valid time and -1 is not, so the last second before 1970 and the first one past
    // 4294967295 both give -1. Month 13 carries into the next January. A missing month and day
    // read as 0, so "2016" goes back to 30 November 2015, and "8" adds eight hours. "2016/6/21"
    // stops at the slash and gives the same day.
    struct Case {
        const char* date;
        const char* time;
        int64_t seconds;
    } cases[] = {
        {"2016-6-21", "8:0:0", 1466496000},  {"1970-1-1", "0:0:0", 0},
        {"1969-12-31", "23:59:59", -1},      {"2106-2-7", "6:28:15", 4294967295},
        {"2106-2-7", "6:28:16", -1},         {"2016-13-1", "0:0:0", 1483228800},
        {"2016", "8", 1448870400},           {"", "", -1},
        {"99999999999999-1-1", "0:0:0", -1}, {" 2016-6-21", " 8: 0:0", 1466496000},
        {"2016/6/21", "8:0:0", 1448870400},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.date) + " " + c.time);
        EXPECT_EQ(make_search_time(c.date, c.time), c.seconds);
    }
    EXPECT_EQ(make_search_time(nullptr, "0:0:0"), -1);
}

TEST(VconChannels, FromMasks) {
    // A bit's channel is mask index * 32 + bit: 5 gives 0 and 2, bit 0 of mask 2 gives 64, and bit
    // 31 of mask 3 gives 127. The last five masks are zero and only serve the call with nine.
    uint32_t masks[9] = {5, 0, 1, 0x80000000u};
    uint8_t list[256];
    int32_t count = -1;
    // An assertion, because the range built below runs up to count, which starts at -1.
    ASSERT_EQ(make_channels_array(masks, 4, &count, list), 0);
    EXPECT_EQ(std::vector<int>(list, list + count), (std::vector<int>{0, 2, 64, 127}));
    pdtest::LogCapture log;
    // Nine masks mean 9 * 32 = 288 channels, more than the 256 entries of the list, so the call is
    // refused instead of writing past it.
    EXPECT_EQ(make_channels_array(masks, 9, &count, list), -1);
    EXPECT_EQ(make_channels_array(nullptr, 1, &count, list), -1);
    EXPECT_EQ(log.Lines(), (Lines{kE + "make_channels_array err:only support 256 chnCnt, but 288 "
                                       "chnCnt",
                                  kE + "make_channels_array err:invalied args"}));
}

// The description: the same 1024 bytes for any request, then the thread
// start (refused here, and logged).
TEST_F(VconUnitTest, ReplayDescriptionByteForByte) {
    const std::string text =
        "HTTP/1.1 200 OK\r\nServer: ZEWS/1.0 Sep 22 2015@P2P\r\nContent-Type: video/bubbler\r\n"
        "Connection: keep-alive\r\n\r\n<bubble version=\"1.1\" vin=\"1\">\r\n<vin0 "
        "stream=\"3\">\r\n<stream0 name=\"720p.264\" size=\"1280x720\" x1=\"yes\" x2=\"yes\" "
        "x4=\"yes\" />\r\n<stream1 name=\"360p.264\" size=\"640x360\" x1=\"yes\" x2=\"yes\" "
        "x4=\"yes\" />\r\n<stream2 name=\"qvga.264\" size=\"320x240\" x1=\"yes\" x2=\"yes\" "
        "x4=\"yes\" />\r\n</vin0>\r\n</bubble>";
    // Guards the literal above: 389 bytes of text and 635 of filler make up the 1024 the header
    // announces.
    ASSERT_EQ(text.size(), 389u);
    Create(6, "spook");
    pdtest::LogCapture log;
    Data(6, pdclient::BubbleRequest(1, 2));
    // Two leading NULs and a request line without parameters still count as a bubble request and
    // get the same answer.
    Data(6, std::string("\0\0", 2) + "GET /bubble/live");
    // The description goes out both times although the thread start fails, so the peer learns of
    // that failure only by getting no frames.
    EXPECT_EQ(Sent(), Lines(2, "bytes:" + Header(6, 1024) + text + std::string(635, '#')));
    EXPECT_EQ(starts_, (Lines{"replay", "replay"})) << "a refused start is tried again";
    EXPECT_EQ(log.Lines(), (Lines{kE + "create replay snd thread failed, errno:11:Resource "
                                       "temporarily unavailable",
                                  kE + "create replay snd thread failed, errno:11:Resource "
                                       "temporarily unavailable"}));
}

// Command packets as the vcon takes them up: parameters, then flags.
TEST_F(VconUnitTest, ReplayCommands) {
    Create(6, "spook");
    // Commands are carried out inside Data() and no thread runs, so the fields can be read through
    // this pointer without a lock.
    SoupVcon* vcon = Vcon(6);
    // Bit 0 of the first mask is channel 0, and bit 8 of the third is 2 * 32 + 8 = 72.
    const uint32_t four[4] = {1, 0, 0x100, 0};
    // The cases build on one another. The second sets channels 1 and 2 from mask 6, and the three
    // packets after it, two too short and one of a refused version, must leave those values
    // untouched. Moving a case changes what the later ones expect.
    struct Case {
        const char* name;
        std::string packet;
        bool opens;
        std::vector<int> channels;
        int32_t types;
        uint32_t begin, end;
        Lines log;
    } cases[] = {
        {"code 8 with four masks",
         pdclient::ReplayOpen4(four, 3, 1000, 2000),
         true,
         {0, 72},
         3,
         1000,
         2000,
         {kT + "Replay V3"}},
        {"code 5 with one mask",
         pdclient::ReplayOpen(6, -1, 30, 40),
         true,
         {1, 2},
         -1,
         30,
         40,
         {kT + "Replay  V2"}},
        {"code 5 at 25 bytes",
         pdclient::ReplayOpen(1, 0, 0, 0).substr(0, 25),
         false,
         {1, 2},
         -1,
         30,
         40,
         {kT + "Replay  V2"}},
        {"code 8 at 37 bytes",
         pdclient::ReplayOpen4(four, 0, 0, 0).substr(0, 37),
         false,
         {1, 2},
         -1,
         30,
         40,
         {kT + "Replay V3"}},
        {"code 1 is refused",
         pdclient::ReplayCommand(1),
         false,
         {1, 2},
         -1,
         30,
         40,
         {kT + "Replay V1", kT + "do_remote_playback: not compitable recplay cmd Version 1"}},
    };
    PdLogSetThreshold(7);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both flags start opposite to what an open leaves behind, so a packet that opens changes
        // both and a refused one is seen to change neither.
        vcon->open_req.store(0);
        vcon->paused.store(1);
        pdtest::LogCapture log;
        Data(6, c.packet);
        EXPECT_EQ(log.Lines(), c.log);
        EXPECT_EQ(vcon->open_req.load(), c.opens ? 1 : 0);
        EXPECT_EQ(vcon->paused.load(), c.opens ? 0 : 1) << "an open also continues";
        EXPECT_EQ(std::vector<int>(vcon->chn_list, vcon->chn_list + vcon->chn_count), c.channels);
        EXPECT_EQ(vcon->types, c.types);
        EXPECT_EQ(vcon->begin, c.begin);
        EXPECT_EQ(vcon->end, c.end);
    }
    // Code 2 pauses, 3 continues and 4 asks for the close. Each only sets a flag on the vcon for a
    // replay thread to act on.
    Data(6, pdclient::ReplayCommand(2));
    EXPECT_EQ(vcon->paused.load(), 1);
    Data(6, pdclient::ReplayCommand(3));
    EXPECT_EQ(vcon->paused.load(), 0);
    Data(6, pdclient::ReplayCommand(4));
    EXPECT_EQ(vcon->close_req.load(), 1);
    pdtest::LogCapture log;
    // The packet goes straight to do_remote_playback, as the classification gives codes such as 6
    // and 9 no command kind. The code 0x66 sits at offset 5.
    const uint8_t odd[10] = {0xAB, 0, 0, 0, 0, 0x66};
    do_remote_playback(vcon, odd, sizeof(odd));
    EXPECT_EQ(log.Lines(), Lines{kE + "Replay err:unsupport cmd:0x66"});
    EXPECT_EQ(Sent(), Lines{}) << "commands are never answered";
    EXPECT_EQ(starts_, Lines{}) << "commands start no thread";
}

// A vcon destroyed while its replay thread is still at work and created
// again at once (the peer closes a replay and opens the next on the same
// id) is a new vcon: the old thread, ending, takes only its own record
// along, and the new vcon's data reach the record server.
std::atomic<int> g_reads_waiting{0};
// The gate for the reads of all replay threads. It is global and keeps its state between tests, so
// each test that uses it closes it first.
std::atomic<bool> g_reads_go{false};

// Any non-null pointer will do as the recording, because the gate's read and close do not look at
// it. All threads share the same one.
void* GateRecOpen(void* /*ctx*/, int32_t, const uint8_t*, int32_t, uint32_t, uint32_t, int32_t) {
    static int recording;
    return &recording;
}
void GateRecClose(void* /*rec*/) {}
// Counts itself in, waits for the gate and counts itself out, so g_reads_waiting tells a test how
// many replay threads are held right now. It then returns 0 and leaves info and buffer untouched.
// Once the gate is open, later reads return at once.
int32_t GateRecRead(void* /*rec*/, P2PFrameInfo* /*info*/, void* /*buf*/, int32_t /*capacity*/) {
    g_reads_waiting.fetch_add(1);
    while (!g_reads_go.load()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    g_reads_waiting.fetch_sub(1);
    return 0;
}

TEST_F(VconUnitTest, CreatedAgainWhileItsReplayEndsIsANewVcon) {
    PdSetSessionWorkerHookForTest(nullptr);  // real replay threads here
    // These replace callbacks that Fill set in SetUp. It has to happen before the replay request,
    // as the thread calls them from its own side.
    record_.OnRecOpen = &GateRecOpen;
    record_.OnRecClose = &GateRecClose;
    record_.OnRecRead = &GateRecRead;
    g_reads_go.store(false);
    // A failed assertion returns from the test early. The destructor then still opens the gate,
    // and it runs before TearDown ends the session.
    struct Release {
        ~Release() { g_reads_go.store(true); }  // never leaves a thread in the read
    } release;
    Create(1, "spook");
    // The bubble request starts the replay thread, and the open packet after it gives that thread
    // a recording to read, which brings it to the gate.
    Data(1, pdclient::BubbleRequest(0, 0));
    Data(1, pdclient::ReplayOpen(1, 0, 0, 100));
    // The replay thread waits inside the host's read.
    ASSERT_TRUE(pdtest::WaitUntil([] { return g_reads_waiting.load() == 1; }));
    // The destroy arrives while the thread is held in the read, so its record cannot be freed yet.
    // The create on the same id must therefore make a second record instead of taking up the
    // first.
    Handle(pdclient::VconDestroyRequest(1));
    Create(1, "spook");
    g_reads_go.store(true);
    // The old thread ends and frees its record; the new one stays listed.
    ASSERT_TRUE(pdtest::WaitUntil([this] { return session_->Workers.load() == 0; }));
    ASSERT_NE(Vcon(1), nullptr) << "the vcon created again is gone with the old thread";
    // Two records existed while the old thread was held, and the one left belongs to the new vcon.
    EXPECT_EQ(PdVconRecordsForTest(), 1);
    // Throws away the first vcon's description, so the single answer counted below can only come
    // from the new one.
    Sent();
    Data(1, pdclient::BubbleRequest(0, 0));
    std::vector<std::string> sent = Sent();
    ASSERT_EQ(sent.size(), 1u) << "the new vcon's replay request got no answer";
    // Only the mark and the header are compared, six characters plus the header; the text behind
    // them is checked byte for byte elsewhere.
    EXPECT_EQ(sent[0].compare(0, 6 + Header(1, 1024).size(), "bytes:" + Header(1, 1024)), 0);

    // Data that opened a destroyed vcon again made its thread run on: a
    // create then keeps that vcon, so the peer can still end the replay.
    Create(2, "spook");
    // The vcon is destroyed without a thread, and the request that follows brings it back to life
    // with one. The same pointer after the next create shows that it was kept and not replaced,
    // unlike the vcon above.
    Handle(pdclient::VconDestroyRequest(2));
    Data(2, pdclient::BubbleRequest(0, 0));
    SoupVcon* running = Vcon(2);
    ASSERT_NE(running, nullptr);
    Create(2, "spook");
    EXPECT_EQ(Vcon(2), running);
    Handle(pdclient::VconDestroyRequest(2));
    Handle(pdclient::VconDestroyRequest(1));
    // Zero workers means the last thread has ended, and with both vcons destroyed no record may be
    // left even though the session still exists.
    EXPECT_TRUE(pdtest::WaitUntil([this] { return session_->Workers.load() == 0; }));
    EXPECT_EQ(PdVconRecordsForTest(), 0);
}

// Threads of destroyed vcons still count until they end: a peer that
// destroys and creates again while the host's reads hold each replay
// thread cannot pile up more threads than a session has vcons.
TEST_F(VconUnitTest, EndingReplayThreadsStayBounded) {
    PdSetSessionWorkerHookForTest(nullptr);
    record_.OnRecOpen = &GateRecOpen;
    record_.OnRecClose = &GateRecClose;
    record_.OnRecRead = &GateRecRead;
    g_reads_go.store(false);
    struct Release {
        ~Release() { g_reads_go.store(true); }
    } release;
    // Keeps the log of the 70 rounds short; TearDown sets the threshold back.
    PdLogSetThreshold(3);
    for (int round = 0; round < kVconMaxPerSession + 6; ++round) {
        Create(1, "spook");
        Data(1, pdclient::BubbleRequest(0, 0));
        Data(1, pdclient::ReplayOpen(1, 0, 0, 100));
        // In the first 64 rounds the new thread has to be at the gate before its vcon is
        // destroyed, so that it really outlives it. The six rounds after that can add no thread,
        // so waiting for one would only time out.
        if (round < kVconMaxPerSession) {
            ASSERT_TRUE(pdtest::WaitUntil([&] { return g_reads_waiting.load() == round + 1; }));
        }
        Handle(pdclient::VconDestroyRequest(1));
    }
    // Exactly 64 and not 70: each vcon here was destroyed, yet its held thread still takes up one
    // of the places.
    EXPECT_EQ(session_->Workers.load(), kVconMaxPerSession);
    EXPECT_EQ(g_reads_waiting.load(), kVconMaxPerSession);
    g_reads_go.store(true);
    ASSERT_TRUE(pdtest::WaitUntil([this] { return session_->Workers.load() == 0; }));
    Sent();
}

// The bubble head of a video and an audio frame, byte for byte, from both
// layouts of the frame description.
TEST_F(VconUnitTest, BubbleHeadByteForByte) {
    Create(6, "spook");
    SoupVcon* vcon = Vcon(6);
    // The expected head holds 9, the first entry of this list.
    const uint8_t channels[2] = {9, 3};
    VconSetChannels(vcon, channels, 2);
    // The head mixes byte orders: the two lengths near its start go high byte first, the fields of
    // the inner block low byte first.
    auto le = [](uint32_t v) {
        return std::string{static_cast<char>(v), static_cast<char>(v >> 8),
                           static_cast<char>(v >> 16), static_cast<char>(v >> 24)};
    };
    auto be = [](uint32_t v) {
        return std::string{static_cast<char>(v >> 24), static_cast<char>(v >> 16),
                           static_cast<char>(v >> 8), static_cast<char>(v)};
    };
    // Both layouts of the frame description must lead to the same bytes, so what is expected below
    // does not depend on the layout.
    for (int layout : {1, 2}) {
        SCOPED_TRACE(layout);
        pdhost::MediaFrame video = pdtest::VideoFrame(1234567, std::string(1000, 'v'), layout);
        video.sample_rate = 25;
        pdhost::MediaFrame audio = pdtest::AudioFrame(90061, std::string(1000, 'a'), layout);
        for (const pdhost::MediaFrame* frame : {&video, &audio}) {
            P2PFrameInfo info{};
            pdhost::WriteFrameInfo(*frame, &info);
            FrameFields fields;
            FrameInfoRead(&info, &fields);
            fields.flag = 0x5A;
            fields.extra = 0x01020304;
            unsigned char buf[300] = {};
            // The head is written backwards from the given address, so it ends right where the
            // payload would begin. The payload size of 1000 is only a number here, as the buffer
            // has just 100 bytes behind that point.
            int size = fill_bubble_hdr(vcon, buf + 200, 1000, &fields);
            bool is_audio = frame->kind == 0;
            // The first length counts what follows its own field: 144 + 1000 - 5 = 1139 for video
            // and 148 + 1000 - 5 = 1143 for audio. The second is the same for both, 1128: the 128
            // bytes from "liu " to " uil" plus the payload.
            std::string want = std::string("\xAB") + be(is_audio ? 1143 : 1139) + "\x01" +
                               "\x78\x56\x34\x12" + be(1128) +
                               std::string{static_cast<char>(frame->kind), '\x5A'} + "liu " + le(0);
            if (is_audio) {
                want += le(0) + le(0) + le(0) + le(8000) + std::string("G711A\0\0\0", 8) + le(16);
            } else {
                want += le(1280) + le(720) + le(25) + le(0) + std::string(8, '\0') + le(0);
            }
            // The time goes out in microseconds as a low and a high word, and once more in whole
            // seconds. For audio, 90061 ms gives 90061000 and 90.
            uint64_t us = frame->time_stamp * 1000;
            want += le(frame->kind) + le(0) + le(9) + le(0x01020304) + std::string(8, '\0') +
                    le(1000) + le(static_cast<uint32_t>(us)) + le(static_cast<uint32_t>(us >> 32)) +
                    le(static_cast<uint32_t>(frame->time_stamp / 1000)) + std::string(48, '\0') +
                    " uil";
            // Audio has four more bytes after the end mark. They count in the first length but not
            // in the second.
            if (is_audio) {
                want += le(0);
            }
            // An assertion, because the comparison below starts size bytes before the payload and
            // would read from a wrong place with another value.
            ASSERT_EQ(size, is_audio ? 148 : 144);
            EXPECT_EQ(
                std::string(reinterpret_cast<char*>(buf + 200 - size), static_cast<size_t>(size)),
                want);
        }
    }
    // Null pointers are turned down with -1, which no written head can return as its size.
    EXPECT_EQ(fill_bubble_hdr(vcon, nullptr, 1, nullptr), -1);
}

}  // namespace
