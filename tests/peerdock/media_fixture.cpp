// media_fixture.cpp - see media_fixture.h.
#include "media_fixture.h"

#include <arpa/inet.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "llist.h"
#include "local_tcp.h"
#include "netlab/process.h"
#include "p2pinfo.h"
#include "pd_clock.h"
#include "soup.h"
#include "soup_session.h"
#include "soup_sessions.h"
#include "udxa.h"

namespace pdtest {

// Channel and stream numbers become names in the request: StreamReq(1, 2) asks for ch="vin1" and
// stream="stream2".
std::string StreamReq(int ch, int stream, const char* opt, const char* version) {
    return std::string("<SOUP version=\"") + version + "\"><streamreq ch=\"vin" +
           std::to_string(ch) + "\" stream=\"stream" + std::to_string(stream) + "\" opt=\"" + opt +
           "\"/></SOUP>";
}

bool NextUnit(pdclient::LtcpClient* client, pdclient::PeerUnit* unit, int ms) {
    std::string frame;
    if (client->RecvFrame(&frame, ms) != pdclient::LtcpClient::kFrame) {
        return false;
    }
    return pdclient::ParseUnit(frame, unit);
}

bool Quiet(pdclient::LtcpClient* client, int ms) {
    std::string frame;
    // Only a time-out counts as quiet; a closed connection gives false just as a frame does.
    return client->RecvFrame(&frame, ms) == pdclient::LtcpClient::kTimeout;
}

EngineClient::EngineClient(uint16_t device_port) {
    // A client receives live and replay frames, larger than what a device
    // takes.
    engine_.udx->SetReceiveLimits(pdclient::kMaxUnitPayload + 4096,
                                  2 * (pdclient::kMaxUnitPayload + 4096), 0);
    // Loopback is given the port in network byte order, while callers pass it in host order.
    sockaddr_in device = Loopback(htons(device_port));
    stream_ = engine_.udx->Connect(&device);
    // A connect event alone is no success, as its error field may be set. A null stream_ stands
    // for every kind of failure: connected() and Send then report false.
    if (stream_ == nullptr || !engine_.sink.WaitCount(UdxEvent::kConnect, 1) ||
        engine_.sink.Of(UdxEvent::kConnect).at(0).error != 0) {
        stream_ = nullptr;
    }
}

bool EngineClient::Send(const std::string& message) {
    return stream_ != nullptr &&
           stream_->SendMsg(message.data(), static_cast<int32_t>(message.size())) == 1;
}

// The sink's lists keep what was already handled, so msgs_seen_ and reads_seen_ remember how far
// earlier calls got. Each round looks at messages first, then feeds new bytes, and waits only when
// neither gives a unit.
bool EngineClient::Next(pdclient::PeerUnit* unit, int ms) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        // Messages are whole units; bytes go through the parser.
        auto msgs = engine_.sink.Of(UdxEvent::kMsgRead);
        if (msgs_seen_ < msgs.size()) {
            // The message counts as seen even when it does not parse, so the next call moves on to
            // the one after it.
            return pdclient::ParseUnit(msgs[msgs_seen_++].data, unit);
        }
        auto reads = engine_.sink.Of(UdxEvent::kRead);
        // Feeds each read once. bytes_ lives as long as the client, so a unit split over several
        // reads, or over several calls, is still put together.
        for (; reads_seen_ < reads.size(); ++reads_seen_) {
            bytes_.Feed(reads[reads_seen_].data.data(), reads[reads_seen_].data.size());
        }
        // Asked before the deadline is checked, so a unit that is already complete is returned
        // even with ms = 0.
        auto result = bytes_.Next(unit);
        if (result == pdclient::PeerStreamParser::kUnit) {
            return true;
        }
        if (result == pdclient::PeerStreamParser::kBad ||
            std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        int have = static_cast<int>(reads.size());
        // Waits for one read more than this round saw. New messages do not raise that count, so
        // the wait is short and the loop soon looks at them again.
        engine_.sink.WaitCount(UdxEvent::kRead, have + 1, 5);
    }
}

// Clearing stream_ makes a second Close or a later Drop do nothing.
void EngineClient::Close() {
    if (stream_ != nullptr) {
        engine_.sink.CloseUnlessBroken(stream_);
        engine_.sink.WaitCount(UdxEvent::kBroken, 1);
        stream_ = nullptr;
    }
}

void EngineClient::Drop() {
    if (stream_ != nullptr) {
        engine_.sink.CloseUnlessBroken(stream_);
        stream_ = nullptr;
    }
}

void MediaFixture::SetUp() {
    PdLocalTcpSetPortForTest(0);
    P2PInfoResetForTest();
    P2PInfoSetDirForTest(dir_.path().c_str());
    P2PSDKSetLogLevel(0);
    // Taken before the library is started, so its threads are not part of this number.
    threads_ = BaselineThreads();
    std::memset(&record_, 0, sizeof(record_));
    std::snprintf(record_.SerialNo, sizeof(record_.SerialNo), "MEDIA0001");
    record_.MaxCh = 2;
    host_.SetLogin("admin", "secret");
}

void MediaFixture::TearDown() {
    // The library goes down before the clock, log level and status folder are put back, so it does
    // not run on with changed settings. After a test that called Stop itself this does nothing.
    Stop();
    PdSetWallClockForTest(0);
    P2PSDKSetLogLevel(6);
    P2PInfoSetDirForTest(nullptr);
    P2PInfoResetForTest();
}

void MediaFixture::Start() {
    // Done here and not in SetUp, so that a test can change record_ before the host fills in its
    // part.
    host_.Fill(&record_);
    ASSERT_EQ(P2PSDKInit(&record_), 0);
    // Set before the port is checked: if that check fails, TearDown still shuts the library down.
    // A failed ASSERT leaves only Start, not the test that called it.
    started_ = true;
    port_ = SoupLocalTcpPortForTest(PdRunningSoupForTest());
    ASSERT_NE(port_, 0);
}

void MediaFixture::Stop() {
    if (started_) {
        P2PSDKDeinit();
        started_ = false;
    }
}

std::unique_ptr<pdclient::LtcpClient> MediaFixture::Connect(bool login,
                                                            const std::string& version) {
    auto client = std::make_unique<pdclient::LtcpClient>();
    // EXPECT lets the function go on and return a client even after a failure, so callers get an
    // object and never a null pointer.
    EXPECT_TRUE(client->Connect("127.0.0.1", port_));
    if (login) {
        std::string reply = client->Call(pdclient::AuthRequest("admin", "secret", version));
        EXPECT_NE(reply.find("error=\"0\""), std::string::npos) << reply;
    }
    return client;
}

// Gives 0 when no library or engine is running, otherwise the port in host order, as EngineClient
// expects it.
uint16_t MediaFixture::EnginePort() {
    CSoup* running = PdRunningSoupForTest();
    if (running == nullptr || running->udxa() == nullptr) {
        return 0;
    }
    const sockaddr_in* local = UdxaEngine(running->udxa())->GetLocalAddr();
    return local != nullptr ? ntohs(local->sin_port) : 0;
}

CSoup* MediaFixture::soup() {
    return PdRunningSoupForTest();
}

int MediaFixture::Sessions() {
    return LListSize(soup()->sessions());
}

// Takes the first entry of the session list and does not check that it is the only one, so it
// suits tests with a single client. Null when there is no session.
void* MediaFixture::OnlySessionToken() {
    SoupSession* session = nullptr;
    void* value = LListAt(soup()->sessions(), 0);
    if (value == nullptr) {
        return nullptr;
    }
    // The list entry holds a pointer to the session, not the session itself, so the pointer is
    // copied out of it.
    std::memcpy(&session, value, sizeof(session));
    return SoupSessionToken(session);
}

// Calls the server's connect hook directly, with no network between; Handle needs this first, and
// Close undoes it once.
void FakeSessionFixture::Open() {
    soup()->OnConnect(&stream_, 0);
    open_ = true;
}

void FakeSessionFixture::Handle(const std::string& message) {
    soup()->OnMsgRead(&stream_, message.data(), static_cast<int32_t>(message.size()));
}

void FakeSessionFixture::Close() {
    if (open_) {
        soup()->OnDisconnect(&stream_);
        open_ = false;
    }
}

void* FakeSessionFixture::Token() {
    SoupSession* session = SoupSessionAcquire(soup(), &stream_);
    if (session == nullptr) {
        return nullptr;
    }
    void* token = SoupSessionToken(session);
    // Each acquire needs its release; the token is read while the session is still held.
    SoupSessionRelease(session);
    return token;
}

std::vector<std::string> FakeSessionFixture::Sent() {
    std::vector<std::string> out;
    for (auto& sent : stream_.TakeSent()) {
        // The prefix keeps the two ways of sending apart: "ab" sent as bytes is recorded as
        // "bytes:ab", as a message as "msg:ab".
        out.push_back((sent.kind == FakeStream::kBytes ? "bytes:" : "msg:") + sent.data);
    }
    return out;
}

// For video, sample_width and channels hold the picture size, 1280 and 720. The data is not looked
// at, so tests can pass any bytes under the H264 label.
pdhost::MediaFrame VideoFrame(uint64_t ts, std::string data, int layout) {
    pdhost::MediaFrame frame;
    frame.layout = layout;
    frame.kind = 1;
    frame.time_stamp = ts;
    frame.codec = "H264";
    frame.sample_width = 1280;
    frame.channels = 720;
    frame.data = std::move(data);
    return frame;
}

// Here sample_width and channels have their plain meaning, 16 bits and one channel. Other codecs
// overwrite the fields after the call.
pdhost::MediaFrame AudioFrame(uint64_t ts, std::string data, int layout) {
    pdhost::MediaFrame frame;
    frame.layout = layout;
    frame.kind = 0;
    frame.time_stamp = ts;
    frame.codec = "G711A";
    frame.sample_rate = 8000;
    frame.sample_width = 16;
    frame.channels = 1;
    frame.compress = 2.0f;
    frame.data = std::move(data);
    return frame;
}

bool Ffmpeg(const std::vector<std::string>& args) {
    std::string ffmpeg = netlab::FindProgram("ffmpeg");
    EXPECT_FALSE(ffmpeg.empty()) << "ffmpeg is needed (scripts/install-deps)";
    if (ffmpeg.empty()) {
        return false;
    }
    // With -y ffmpeg replaces an existing output file instead of asking. The caller's args follow
    // these options and bring their own inputs and output.
    std::vector<std::string> argv = {ffmpeg, "-hide_banner", "-loglevel", "error", "-y"};
    argv.insert(argv.end(), args.begin(), args.end());
    std::string output;
    int status = netlab::RunCommand(argv, &output, 60000);
    EXPECT_EQ(status, 0) << output;
    return status == 0;
}

int FfprobeFrames(const std::string& path) {
    std::string output;
    if (netlab::RunCommand(
            {netlab::FindProgram("ffprobe"), "-v", "error", "-count_frames", "-select_streams",
             "v:0", "-show_entries", "stream=nb_read_frames", "-of", "csv=p=0", path},
            &output, 60000) != 0) {
        return -1;
    }
    // The csv=p=0 format prints the bare number without a section name, which is what atoi needs;
    // output that is no number counts as 0.
    return std::atoi(output.c_str());
}

bool XmlWellFormed(const std::string& text, const std::string& scratch_dir) {
    std::string path = scratch_dir + "/reply.xml";
    // Each call overwrites the same reply.xml, and the stream is closed before xmllint reads it.
    std::ofstream(path, std::ios::binary) << text;
    std::string output;
    return netlab::RunCommand({netlab::FindProgram("xmllint"), "--noout", path}, &output) == 0;
}

}  // namespace pdtest
