// SOUP messages without a network: the envelope and the flattening of each
// command, the dispatch with the login gate, the reply rule, and the reply
// texts, on a fake stream that tells stream bytes from stream messages.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "pd_log.h"
#include "pd_test_util.h"
#include "session_worker.h"
#include "soup_fakes.h"
#include "soup_msg.h"
#include "soup_session.h"

namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;
using Lines = std::vector<std::string>;
using pdtest::FakeStream;

using pdtest::kE;
using pdtest::kI;

// The worker hook is a plain function with no context argument, so it reaches the running test's
// starts_ through this global; it is null outside a test.
std::vector<std::string>* g_starts = nullptr;

// Worker starts are recorded, not made: no thread outlives a message here.
int RecordWorkerStart(const char* what) {
    if (g_starts != nullptr) {
        g_starts->push_back(std::string("worker ") + what);
    }
    // Reported as the error a thread start gives when the system is short of resources, so the
    // caller takes its path for a worker that did not start.
    return 11;  // EAGAIN
}

// Messages go in through Handle, and their effects are read back in three places: Replies for what
// the peer got, host_.TakeCalls for what the host was asked, and starts_ for the workers wanted.
// The session works on pointers to record_ and stream_, so it must be gone before they are.
class SoupMsgTest : public ::testing::Test {
  protected:
    void SetUp() override {
        record_ = host_.Record(2);
        session_ = SoupSessionCreate(nullptr, &record_, &stream_);
        ASSERT_NE(session_, nullptr);
        g_starts = &starts_;
        PdSetSessionWorkerHookForTest(&RecordWorkerStart);
        PdLogSetThreshold(6);
    }
    void TearDown() override {
        // The session ends while the host, the stream and the worker hook are still in place; the
        // hook and the list go after it.
        DeinitSoupSession(nullptr, session_);
        PdSetSessionWorkerHookForTest(nullptr);
        g_starts = nullptr;
        // The threshold is shared by the process, and one test raises it to 7.
        PdLogSetThreshold(6);
    }
    // One message through the receive path's steps.
    void Handle(const std::string& msg) {
        // The length goes along because a message may carry a binary payload with NUL bytes in it.
        SoupHandleMessage(session_, msg.data(), static_cast<int32_t>(msg.size()));
    }
    // The replies sent since the last call, each marked by how it went.
    std::vector<std::string> Replies() {
        std::vector<std::string> out;
        // Taking the list empties it, so a second call right away gives nothing; tests use that to
        // show that a message got no answer.
        for (auto& sent : stream_.TakeSent()) {
            out.push_back((sent.kind == FakeStream::kBytes ? "bytes:" : "msg:") + sent.data);
        }
        return out;
    }

    pdtest::FakeHost host_;
    P2PDeviceRecord record_{};
    FakeStream stream_;
    SoupSession* session_ = nullptr;
    std::vector<std::string> starts_;
};

// soup_parse over the envelope's and every command's edge cases: result,
// keys left in the message list, log lines.
TEST_F(SoupMsgTest, ParseTable) {
    // keys is what stands in the message list after the call, also when the result is an error:
    // ptz without param2 returns -4 but leaves its ticket behind.
    struct Row {
        const char* name;
        std::string msg;
        int result;
        Pairs keys;
        Lines lines;
    };
    // Made from a plain literal, the string ends at the \x00: two bytes and the six of <SOUP> make
    // 8, the length that the vcon data row announces.
    const std::string payload = "\x01\x02<SOUP>\x00\xff";  // bytes, not text
    // A bad head gives -1, no command name -2, and a missing part of ptz, settings, streamreq or
    // auth -4. The unknown command and the incomplete vcon, VoP2P and AlarmMsg rows give 0, so
    // there the missing keys are the sign of failure. The streamreq values lose their first three
    // and six characters: vin0 becomes 0 and stream1 becomes 1, while the shorter vi and strea
    // become empty.
    const Row rows[] = {
        {"root written soup",
         "<soup version=\"1.0\"><devinfo/></soup>",
         -1,
         {},
         {kE + "soup_parse, soup head err"}},
        {"shorter than the head", "<SOU", -1, {}, {kE + "soup_parse, soup head err"}},
        {"no command",
         "<SOUP version=\"1.0\"></SOUP>",
         -2,
         {},
         {kE + "soup_parse, can't find  SOUP's \"cmd\""}},
        {"command without a name",
         "<SOUP><></SOUP>",
         -2,
         {},
         {kE + "soup_parse, can't find  SOUP's \"cmd\""}},
        {"ptz without param2",
         "<SOUP><ptz chl=\"0\" act=\"up\" param1=\"1\" ticket=\"9\"/></SOUP>",
         -4,
         {{"ticket", "9"}},
         {kE + "invalid soup ptz proto!!"}},
        {"ptz",
         "<SOUP><ptz chl=\"0\" act=\"up\" param1=\"1\" param2=\"2\" ticket=\"9\"/></SOUP>",
         0,
         {{"ticket", "9"},
          {"soupcmd", "1"},
          {"chl", "0"},
          {"act", "up"},
          {"param1", "1"},
          {"param2", "2"}},
         {}},
        {"settings without a child",
         "<SOUP><settings method=\"read\"/></SOUP>",
         -4,
         {},
         {kE + "invalid soup settings proto!!"}},
        {"settings",
         "<SOUP><settings method=\"read\"><vin0/><vin1/></settings></SOUP>",
         0,
         {{"soupcmd", "2"}, {"method", "read"}, {"vin", "vin0"}},
         {}},
        {"streamreq",
         "<SOUP><streamreq ch=\"vin0\" stream=\"stream1\" opt=\"start\"/></SOUP>",
         0,
         {{"soupcmd", "3"}, {"ch", "0"}, {"stream", "1"}, {"opt", "start"}},
         {}},
        {"streamreq with short values",
         "<SOUP><streamreq ch=\"vi\" stream=\"strea\" opt=\"x\"/></SOUP>",
         0,
         {{"soupcmd", "3"}, {"ch", ""}, {"stream", ""}, {"opt", "x"}},
         {}},
        {"streamreq without opt",
         "<SOUP><streamreq ch=\"vin0\" stream=\"stream1\"/></SOUP>",
         -4,
         {},
         {kE + "invalid soup streamreq proto!!"}},
        {"auth without psw",
         "<SOUP><auth usr=\"a\"/></SOUP>",
         -4,
         {},
         {kE + "invalid soup auth proto!!"}},
        {"auth decodes entities",
         "<SOUP><auth usr=\"a&amp;b\" psw=\"&lt;p&gt;\"/></SOUP>",
         0,
         {{"soupcmd", "4"}, {"usr", "a&b"}, {"psw", "<p>"}},
         {}},
        {"devinfo after a NUL is cut there",
         std::string("<SOUP><devinfo/></SOUP>") + std::string(1, '\0') + "<x",
         0,
         {{"soupcmd", "5"}},
         {}},
        {"unknown command", "<SOUP><hello/></SOUP>", 0, {}, {kE + "unknow soup proto:hello!!"}},
        {"vcon data with its payload",
         "<SOUP version=\"1.1\"><vcon cmd=\"data\" id=\"3\" length=\"8\"/></SOUP>" + payload,
         0,
         {{"soupcmd", "6"}, {"vcon_cmd", "data"}, {"vcon_loadlen", "8"}, {"vcon_id", "3"}},
         {}},
        {"vcon data without length",
         "<SOUP><vcon cmd=\"data\" id=\"3\"/></SOUP>",
         0,
         {{"soupcmd", "6"}},
         {kE + "invalid soup vcon proto!--->datalen"}},
        {"vcon data longer than the message",
         "<SOUP><vcon cmd=\"data\" id=\"3\" length=\"900\"/></SOUP>",
         0,
         {{"soupcmd", "6"}},
         {kE + "invalid soup vcon proto!--->datalen"}},
        {"vcon without id",
         "<SOUP><vcon cmd=\"destroy\"/></SOUP>",
         0,
         {{"soupcmd", "6"}},
         {kE + "invalid soup vcon proto!"}},
        {"vcon create without app",
         "<SOUP><vcon cmd=\"create\" id=\"1\"/></SOUP>",
         0,
         {{"soupcmd", "6"}},
         {kE + "invalid soup vcon create proto!"}},
        {"vcon create",
         "<SOUP><vcon cmd=\"create\" id=\"1\" app=\"web\"/></SOUP>",
         0,
         {{"soupcmd", "6"}, {"vcon_cmd", "create"}, {"vcon_app", "web"}, {"vcon_id", "1"}},
         {}},
        {"vcon event",
         "<SOUP><vcon cmd=\"event\" id=\"2\" ename=\"up\"/></SOUP>",
         0,
         {{"soupcmd", "6"}, {"vcon_id", "2"}},
         {kI + "yoho!!got a vcon event!!<up>"}},
        {"VoP2P without ticket",
         "<SOUP><VoP2P cmd=\"call\" talkChn=\"0\"/></SOUP>",
         0,
         {{"soupcmd", "7"}},
         {kE + "invalid soup vop2p pack!"}},
        {"VoP2P call without talkChn",
         "<SOUP><VoP2P cmd=\"call\" ticket=\"5\"/></SOUP>",
         0,
         {{"ticket", "5"}, {"soupcmd", "7"}, {"vop2pTicket", "5"}},
         {kE + "invalid soup vop2p call proto!"}},
        {"VoP2P data missing enc",
         "<SOUP><VoP2P cmd=\"data\" ticket=\"5\" length=\"0\" timestamp_ms=\"1\" "
         "samplerate=\"8000\" "
         "samplewidth=\"16\" channels=\"1\" compress=\"1\"/></SOUP>",
         0,
         {{"ticket", "5"}, {"soupcmd", "7"}, {"vop2pTicket", "5"}},
         {kE + "invalid soup vop2p data proto!"}},
        {"VoP2P data with a negative length",
         "<SOUP><VoP2P cmd=\"data\" ticket=\"5\" length=\"-1\" timestamp_ms=\"1\" enc=\"g711a\" "
         "samplerate=\"8000\" samplewidth=\"16\" channels=\"1\" compress=\"1\"/></SOUP>",
         0,
         {{"ticket", "5"}, {"soupcmd", "7"}, {"vop2pTicket", "5"}},
         {kE + "invalid soup vop2p data sz:-1"}},
        {"AlarmMsg without type",
         "<SOUP><AlarmMsg cmd=\"pull\" chn=\"0\" ticket=\"4\"/></SOUP>",
         0,
         {{"ticket", "4"}, {"soupcmd", "8"}},
         {}},
        {"AlarmMsg pull",
         "<SOUP><AlarmMsg cmd=\"pull\" chn=\"0\" ticket=\"4\" type=\"1\"/></SOUP>",
         0,
         {{"ticket", "4"},
          {"soupcmd", "8"},
          {"alarmMsgCmd", "pull"},
          {"alarmMsgChn", "0"},
          {"alarmMsgTicket", "4"},
          {"alarmMsgType", "1"}},
         {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        pdtest::LogCapture log;
        // Calls the parser directly, without the dispatch after it, so the filled list is still
        // there to compare.
        EXPECT_EQ(soup_parse(session_, row.msg.data(), static_cast<int32_t>(row.msg.size())),
                  row.result);
        EXPECT_EQ(pdtest::ListPairs(session_->MsgList), row.keys);
        EXPECT_EQ(log.Lines(), row.lines);
        LListClear(session_->MsgList);
    }
    EXPECT_EQ(host_.TakeCalls(), Lines{}) << "parsing alone calls nobody";
}

TEST_F(SoupMsgTest, PayloadPointersAreTheMessagesLastBytes) {
    // The count of 10 takes in the \x00 and the \xff that a plain literal would lose: 2 + 6 + 2
    // bytes.
    const std::string payload("\x01\x02<SOUP>\x00\xff", 10);
    std::string msg = "<SOUP><vcon cmd=\"data\" id=\"3\" length=\"10\"/></SOUP>" + payload;
    ASSERT_EQ(soup_parse(session_, msg.data(), static_cast<int32_t>(msg.size())), 0);
    // The session keeps a pointer into the message, not a copy, so it is good while msg is left
    // alone; assigning msg again below ends that.
    EXPECT_EQ(session_->VconData, msg.data() + msg.size() - 10);
    EXPECT_EQ(session_->VconDataLen, 10);
    LListClear(session_->MsgList);

    msg =
        "<SOUP><VoP2P cmd=\"data\" ticket=\"5\" length=\"10\" timestamp_ms=\"1\" enc=\"g711a\" "
        "samplerate=\"8000\" samplewidth=\"16\" channels=\"1\" compress=\"1\"/></SOUP>" +
        payload;
    ASSERT_EQ(soup_parse(session_, msg.data(), static_cast<int32_t>(msg.size())), 0);
    EXPECT_EQ(session_->TalkData, msg.data() + msg.size() - 10);
}

TEST_F(SoupMsgTest, VersionCodeCarriesOverAndPicksTheSendKind) {
    struct Step {
        const char* version;  // null: no attribute
        int32_t code;
        const char* kind;
        const char* line;  // the INFO line of an unknown version, or null
    };
    const std::string unknown = kI + "SoupProtoParse ERR:not support soup version = ";
    // The code holds the major number times 16 plus the minor: 1.1 gives 17, 2.0 gives 32. Codes
    // 16 and 17 answer with stream bytes, 0 and 32 with stream messages. The order of the steps
    // matters: after 1.1, version 3.0 is logged and the code stays 17.
    const Step steps[] = {
        {nullptr, 0, "msg:", nullptr},    {"1.1", 17, "bytes:", nullptr},
        {nullptr, 17, "bytes:", nullptr}, {"3.0", 17, "bytes:", "\"3.0\""},
        {"2.0", 32, "msg:", nullptr},     {"1.0", 16, "bytes:", nullptr},
        {"9", 16, "bytes:", "\"9\""},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.version != nullptr ? step.version : "none");
        std::string head = step.version != nullptr
                               ? std::string("<SOUP version=\"") + step.version + "\">"
                               : "<SOUP>";
        pdtest::LogCapture log;
        Handle(head + "<devinfo/></SOUP>");
        EXPECT_EQ(session_->SoupVersion.load(), step.code);
        // The reply's own head says 1.0 whatever version the peer named; the version changes how
        // it is sent, not its text.
        EXPECT_EQ(Replies(), Lines{std::string(step.kind) +
                                   "<SOUP version=\"1.0\"><devinfo camcnt=\"2\"/></SOUP>"});
        EXPECT_EQ(log.Lines(), step.line != nullptr ? Lines{unknown + step.line} : Lines{});
    }
}

// One session serves the rows in turn, so login state and version carry from row to row: the row
// after the 1.1 login names no version and is still answered in bytes, and the 2.0 of the ptz row
// turns the next one into a message.
TEST_F(SoupMsgTest, GoldenReplies) {
    struct Row {
        const char* name;
        std::string msg;
        std::string reply;  // "" = none
    };
    // The error value follows the session's login state, not the latest check: once a login has
    // succeeded, a password the host refuses is still answered with 0. A ptz without a ticket gets
    // an empty ticket back. The method writeX brings neither a reply nor a host call.
    const Row rows[] = {
        {"auth refused", "<SOUP version=\"1.0\"><auth usr=\"admin\" psw=\"wrong\"/></SOUP>",
         "bytes:<SOUP version=\"1.0\"><auth usr=\"admin\" psw=\"wrong\" error=\"2\"/></SOUP>"},
        {"devinfo before a login", "<SOUP version=\"1.0\"><devinfo/></SOUP>",
         "bytes:<SOUP version=\"1.0\"><devinfo camcnt=\"2\"/></SOUP>"},
        {"auth accepted", "<SOUP version=\"1.1\"><auth usr=\"admin\" psw=\"s3cret-pass\"/></SOUP>",
         "bytes:<SOUP version=\"1.0\"><auth usr=\"admin\" psw=\"s3cret-pass\" "
         "error=\"0\"/></SOUP>"},
        {"auth refused after a login still says 0",
         "<SOUP><auth usr=\"admin\" psw=\"nope\"/></SOUP>",
         "bytes:<SOUP version=\"1.0\"><auth usr=\"admin\" psw=\"nope\" error=\"0\"/></SOUP>"},
        {"ptz with ticket",
         "<SOUP version=\"2.0\"><ptz chl=\"0\" act=\"left\" param1=\"5\" param2=\"0\" "
         "ticket=\"77\"/></SOUP>",
         "msg:<SOUP version=\"1.0\"><ptz error=\"0\" ticket=\"77\"/></SOUP>"},
        {"ptz without ticket",
         "<SOUP><ptz chl=\"1\" act=\"stop\" param1=\"0\" param2=\"0\"/></SOUP>",
         "msg:<SOUP version=\"1.0\"><ptz error=\"0\" ticket=\"\"/></SOUP>"},
        {"settings", "<SOUP version=\"1.0\"><settings method=\"read\"><vin0/></settings></SOUP>",
         "bytes:<SOUP version=\"1.0\"><settings><vin0 name=\"cam0\"/></settings></SOUP>"},
        {"settings write", "<SOUP><settings method=\"writeX\"><vin0/></settings></SOUP>", ""},
        {"echoed values are escaped",
         "<SOUP><auth usr=\"a&amp;b&quot;c\" psw=\"&lt;x&gt;\"/></SOUP>",
         "bytes:<SOUP version=\"1.0\"><auth usr=\"a&amp;b&quot;c\" psw=\"&lt;x&gt;\" "
         "error=\"0\"/></SOUP>"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Handle(row.msg);
        EXPECT_EQ(Replies(), row.reply.empty() ? Lines{} : Lines{row.reply});
    }
    // The host sees decoded values, a&b"c, while the reply escapes them again. The devinfo and
    // writeX rows leave no line; 1024 is the size of the buffer offered for the settings text.
    EXPECT_EQ(host_.TakeCalls(),
              (Lines{"auth admin refused", "auth admin ok", "auth admin refused", "ptz 0 left 5 0",
                     "ptz 1 stop 0 0", "settings vin0 1024", "auth a&b\"c refused"}));
}

// The echo of a peer's texts goes whole, however long (a cut answer reads
// as a refusal); the host's settings text is cut to its buffer.
TEST_F(SoupMsgTest, HostTextsAreCutEchoesGoWhole) {
    std::string usr(200, 'u');
    Handle("<SOUP version=\"1.0\"><auth usr=\"" + usr + "\" psw=\"p\"/></SOUP>");
    std::string full =
        "bytes:<SOUP version=\"1.0\"><auth usr=\"" + usr + "\" psw=\"p\" error=\"2\"/></SOUP>";
    EXPECT_EQ(Replies(), Lines{full});

    // The host's settings text is cut to 1023 bytes whatever it wrote.
    host_.settings_text = std::string(1500, 's');
    // Opens the login gate directly, without an accepted auth message.
    session_->Authed.store(1);
    Handle("<SOUP version=\"1.0\"><settings method=\"read\"><vin0/></settings></SOUP>");
    // The buffer holds 1024 bytes and one goes to the NUL, so 1023 of the 1500 are sent and 477
    // are dropped.
    EXPECT_EQ(Replies(), Lines{"bytes:" + std::string(1023, 's')});
}

// Commands that need a login reach neither the host nor the peer before it;
// auth and devinfo are served to anyone.
TEST_F(SoupMsgTest, GateRefusesBeforeTheLogin) {
    const std::string ptz = "<SOUP><ptz chl=\"0\" act=\"up\" param1=\"1\" param2=\"2\"/></SOUP>";
    const std::string settings = "<SOUP><settings method=\"read\"><vin0/></settings></SOUP>";
    const std::string live =
        "<SOUP><streamreq ch=\"vin0\" stream=\"stream1\" opt=\"start\"/></SOUP>";
    {
        pdtest::LogCapture log;
        // A refused login comes first to show that trying is not enough to open the gate.
        Handle("<SOUP><auth usr=\"admin\" psw=\"wrong\"/></SOUP>");
        Handle(live);
        Handle(ptz);
        Handle(settings);
        EXPECT_EQ(log.Lines(),
                  (Lines{kE + "streamreq not login yet?\?!", kE + "ptz not login yet?\?!",
                         kE + "settings not login yet?\?!"}));
    }
    EXPECT_EQ(Replies().size(), 1u) << "only the refused login is answered";
    EXPECT_EQ(host_.TakeCalls(), Lines{"auth admin refused"});
    EXPECT_EQ(starts_, Lines{});

    // The same three messages again, now after a login the host accepts, so the login is the one
    // difference.
    Handle("<SOUP><auth usr=\"admin\" psw=\"s3cret-pass\"/></SOUP>");
    Handle(live);
    Handle(ptz);
    Handle(settings);
    // The login, the ptz and the settings are answered; the streamreq shows itself through the
    // worker start and LiveStart instead.
    EXPECT_EQ(Replies().size(), 3u);
    EXPECT_EQ(host_.TakeCalls(), (Lines{"auth admin ok", "ptz 0 up 1 2", "settings vin0 1024"}));
    EXPECT_EQ(starts_, Lines{"worker live"});
    EXPECT_EQ(session_->LiveStart.load(), 1);
}

TEST_F(SoupMsgTest, FilterActions) {
    session_->Authed.store(1);
    const std::string payload("\x00\x01\x02\x03", 4);
    Handle("<SOUP><streamreq ch=\"vin2\" stream=\"stream0\" opt=\"stop\"/></SOUP>");
    // From vin2 and stream0 the parser keeps 2 and 0, which end up here as numbers.
    EXPECT_EQ(session_->LiveCh.load(), 2);
    EXPECT_EQ(session_->LiveStream.load(), 0);
    EXPECT_EQ(session_->LiveStart.load(), 0);
    EXPECT_EQ(session_->Streaming.load(), 0);
    EXPECT_EQ(session_->StopReq.load(), 1);

    Handle("<SOUP><vcon cmd=\"create\" id=\"4\" app=\"web\"/></SOUP>");
    Handle("<SOUP><vcon cmd=\"data\" id=\"4\" length=\"4\"/></SOUP>" + payload);
    Handle("<SOUP><vcon cmd=\"destroy\" id=\"4\"/></SOUP>");
    // A host without talk and alarm callbacks: the call fails, audio and
    // pulls go nowhere.
    Handle("<SOUP><VoP2P cmd=\"call\" ticket=\"8\" talkChn=\"1\"/></SOUP>");
    // The timestamp is 2 to the power 64 minus 1, the largest unsigned 64-bit value, and compress
    // is a fraction, so both number conversions meet an awkward input.
    Handle(
        "<SOUP><VoP2P cmd=\"data\" ticket=\"8\" length=\"4\" timestamp_ms=\"18446744073709551615\" "
        "enc=\"g711a\" samplerate=\"8000\" samplewidth=\"16\" channels=\"1\" "
        "compress=\"0.5\"/></SOUP>" +
        payload);
    Handle("<SOUP><AlarmMsg cmd=\"pull\" chn=\"0\" ticket=\"4\" type=\"img\"/></SOUP>");
    Handle("<SOUP><AlarmMsg cmd=\"push\" chn=\"0\" ticket=\"4\" type=\"img\"/></SOUP>");
    // A vcon named neither "spook" nor "RemoteSetup" is made and closed; its
    // data goes nowhere and it stays, closed, until the session ends.
    EXPECT_EQ(starts_, Lines{});
    EXPECT_EQ(LListSize(session_->VconList), 1);
    // Sent as a message because nothing in this test names a version, which leaves the code at 0.
    // The answer's head says 1.1, unlike the 1.0 of the devinfo, auth and ptz replies.
    EXPECT_EQ(Replies(), Lines{"msg:<SOUP version=\"1.1\"><VoP2P cmd=\"answer\" talkChn=\"1\" "
                               "status=\"failed\" ticket=\"8\"/></SOUP>"});
    EXPECT_EQ(session_->VconData, nullptr) << "payload pointers live as long as their message";
    // Handle clears the list once a message is dealt with, so keys do not reach the next one.
    EXPECT_EQ(LListSize(session_->MsgList), 0);

    // A hang-up closes the talk the host opened, once.
    pdtest::LogCapture log;
    // The record has no callback to open a talk, so the test plants one; it must be host_ because
    // OnTalkClose casts what it gets to a FakeHost.
    session_->TalkCtx.store(&host_);
    Handle("<SOUP><VoP2P cmd=\"hangup\" ticket=\"8\"/></SOUP>");
    Handle("<SOUP><VoP2P cmd=\"hangup\" ticket=\"8\"/></SOUP>");
    EXPECT_EQ(session_->TalkCtx.load(), nullptr);
    EXPECT_EQ(host_.TakeCalls(), Lines{"talk close"});
    Handle("<SOUP><vcon cmd=\"create\" id=\"4\"/></SOUP>");
    Handle("<SOUP><nothing/></SOUP>");
    // Both messages log twice: the parser reports the fault but returns 0, so the dispatch still
    // runs and reports what it finds missing.
    EXPECT_EQ(log.Lines(),
              (Lines{kE + "invalid soup vcon create proto!", kE + "invalid vcon cmd&&id",
                     kE + "unknow soup proto:nothing!!", kE + "SoupFilter, null soupproto"}));
    EXPECT_EQ(Replies(), Lines{});
}

TEST_F(SoupMsgTest, PasswordNeverReachesTheLog) {
    // One step above the fixture's 6, so that more detailed lines are searched too.
    PdLogSetThreshold(7);
    pdtest::LogCapture log;
    Handle("<SOUP><auth usr=\"admin\" psw=\"s3cret-pass\"/></SOUP>");
    Handle("<SOUP><auth usr=\"admin\" psw=\"other-secret\"/></SOUP>");
    Handle("<SOUP><auth usr=\"admin\"/></SOUP>");
    const std::string& text = log.Text();
    // Proves that logins were logged at all; on an empty log the two searches below would pass
    // without meaning anything.
    EXPECT_NE(text.find("P2P Auth: session["), std::string::npos);
    EXPECT_EQ(text.find("s3cret-pass"), std::string::npos);
    EXPECT_EQ(text.find("other-secret"), std::string::npos);
}

}  // namespace
