// The main program's talk sequence against a real websocket server
// (python3-websockets, tools/wspeer/chat_server.py): a thread-safe
// allocator over 4096 bytes, the handshake with "admin" and an empty
// password, two seconds of G.711 A-law in masked binary frames of at most
// 160 bytes, a masked close frame, then the socket and the allocator
// freed. The server must have played back exactly the recording, and the
// allocator must never have come near its end.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "rz/httpws.h"
#include "rz/memalloc.h"
#include "rze_test_support.h"
#include "ws_test_support.h"

namespace {

using Bytes = std::vector<unsigned char>;
using rzetest::LogCapture;
using rzetest::PeerProcess;
using rzetest::TempDir;

// ITU-T G.711 A-law of one 16-bit linear sample.
unsigned char ALaw(int16_t sample) {
    int pcm = sample >> 3;  // 13-bit magnitude range
    unsigned char mask;
    if (pcm >= 0) {
        mask = 0xD5;
    } else {
        mask = 0x55;
        pcm = -pcm - 1;
    }
    static const int kSegmentEnd[8] = {0x1F, 0x3F, 0x7F, 0xFF, 0x1FF, 0x3FF, 0x7FF, 0xFFF};
    int segment = 0;
    while (segment < 8 && pcm > kSegmentEnd[segment]) {
        ++segment;
    }
    if (segment >= 8) {
        return static_cast<unsigned char>(0x7F ^ mask);
    }
    int value = segment << 4;
    value |= segment < 2 ? (pcm >> 1) & 0x0F : (pcm >> segment) & 0x0F;
    return static_cast<unsigned char>(value ^ mask);
}

// Two seconds of a 1 kHz tone at 8000 samples per second.
Bytes TwoSecondTone() {
    Bytes audio;
    for (int i = 0; i < 16000; ++i) {
        double t = i / 8000.0;
        audio.push_back(ALaw(static_cast<int16_t>(12000 * std::sin(2 * M_PI * 1000 * t))));
    }
    return audio;
}

class TalkSequence : public testing::Test {
  protected:
    TalkSequence()
        : server_({rzetest::kPython, rzetest::PeerScript("chat_server.py"), "--record",
                   dir_.Path("played.g711")}),
          port_(server_.Port()) {}

    std::string Url() const { return "ws://127.0.0.1:" + std::to_string(port_) + "/cgi-bin/chat"; }

    TempDir dir_;
    PeerProcess server_;
    uint16_t port_;
};

TEST_F(TalkSequence, RecordingArrivesWholeInsideA4096ByteBlock) {
    ASSERT_NE(port_, 0) << "chat_server.py did not start (python3-websockets missing?)";
    const Bytes recording = TwoSecondTone();

    // The caller's block, 8-aligned as a stack array of a program may be.
    rzetest::AlignedBuffer storage(4096 + 16);
    unsigned char* block = storage.data() + 8;
    RZ_Alloc* a = RZ_MemAlloc_Create(block, 4096);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(a, RZ_MemAlloc_OS());

    SockUDP* sock = RZ_HTTPWS_Handshake(a, Url().c_str(), "admin", "", 2000000);
    ASSERT_NE(sock, nullptr);
    int frames = 0;
    for (size_t at = 0; at < recording.size(); at += 160) {
        uint32_t n = static_cast<uint32_t>(std::min<size_t>(160, recording.size() - at));
        ASSERT_EQ(RZ_HTTPWS_SendFrame(sock, RZ_HTTPWS_OP_BINARY, 1, recording.data() + at, n, 0),
                  1);
        ++frames;
    }
    EXPECT_EQ(frames, 100);
    EXPECT_EQ(RZ_HTTPWS_SendFrame(sock, RZ_HTTPWS_OP_CLOSE, 1, nullptr, 0, 0), 1);
    EXPECT_EQ(RZ_Socket_Free(&sock), 0);

    int peak = a->peak(a);
    int max = a->max(a);
    std::printf("talk sequence: allocator peak %d of %d bytes (margin %d)\n", peak, max,
                max - peak);
    RecordProperty("allocator_peak", peak);
    RecordProperty("allocator_max", max);
    EXPECT_LE(peak, max - 512);
    EXPECT_EQ(a->usage(a), 0);
    void* handedBack = nullptr;
    EXPECT_EQ(RZ_MemAlloc_Free(&a, &handedBack), 4096);
    EXPECT_EQ(handedBack, block);

    std::string closed = server_.WaitLine("CLOSED ");
    EXPECT_EQ(closed, "CLOSED code=1005 messages=100 bytes=16000 text=0");
    EXPECT_EQ(rzetest::ReadFile(dir_.Path("played.g711")), recording);
}

TEST_F(TalkSequence, WrongPasswordGivesNullAndTheChallenge) {
    ASSERT_NE(port_, 0);
    LogCapture log;
    rzetest::AlignedBuffer block(4096);
    RZ_Alloc* a = RZ_MemAlloc_Create(block.data(), block.len());
    EXPECT_EQ(RZ_HTTPWS_Handshake(a, Url().c_str(), "admin", "wrong", 2000000), nullptr);
    EXPECT_TRUE(log.Contains("Basic realm=\"talk\"")) << testing::PrintToString(log.Texts());
    EXPECT_EQ(a->usage(a), 0);
    EXPECT_EQ(RZ_MemAlloc_Free(&a, nullptr), 4096);
}

TEST_F(TalkSequence, AnotherPathIsRefused) {
    ASSERT_NE(port_, 0);
    std::string url = "ws://127.0.0.1:" + std::to_string(port_) + "/cgi-bin/other";
    EXPECT_EQ(RZ_HTTPWS_Handshake(RZ_MemAlloc_OS(), url.c_str(), "admin", "", 2000000), nullptr);
}

}  // namespace

namespace {

// Runs the rz-wstalk tool with the user and password in its environment;
// its exit status, or -1.
int RunTalkTool(const std::string& url, const std::string& file, const std::string& password) {
    std::vector<std::string> env = {"RZ_WSTALK_USER=admin", "RZ_WSTALK_PASSWORD=" + password};
    std::vector<char*> envp;
    for (std::string& e : env) {
        envp.push_back(e.data());
    }
    envp.push_back(nullptr);
    std::string tool = RZE_WSTALK_PATH;
    std::vector<char*> argv = {tool.data(), const_cast<char*>(url.c_str()),
                               const_cast<char*>(file.c_str()), nullptr};
    pid_t pid = -1;
    if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), envp.data()) != 0) {
        return -1;
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(TalkSequence, ToolStreamsAFileInFramesOf160) {
    ASSERT_NE(port_, 0);
    Bytes recording = TwoSecondTone();
    recording.resize(1000);  // six frames of 160 bytes and one of 40
    std::string file = dir_.Path("short.g711");
    FILE* out = std::fopen(file.c_str(), "wb");
    ASSERT_NE(out, nullptr);
    std::fwrite(recording.data(), 1, recording.size(), out);
    std::fclose(out);
    EXPECT_EQ(RunTalkTool(Url(), file, "wrong"), 1);
    EXPECT_EQ(RunTalkTool(Url(), file, ""), 0);
    EXPECT_EQ(server_.WaitLine("CLOSED "), "CLOSED code=1005 messages=7 bytes=1000 text=0");
    EXPECT_EQ(rzetest::ReadFile(dir_.Path("played.g711")), recording);
    EXPECT_EQ(RunTalkTool(Url(), dir_.Path("missing.g711"), ""), 2);
}

// A recording that cannot be read is no success, whether it fails at once
// (a folder, refused before any connection) or after the handshake (the
// first read of /proc/self/mem fails with EIO).
TEST_F(TalkSequence, ToolFailsOnAnUnreadableRecording) {
    ASSERT_NE(port_, 0);
    EXPECT_EQ(RunTalkTool(Url(), dir_.Path(""), ""), 2);
    EXPECT_EQ(RunTalkTool(Url(), "/proc/self/mem", ""), 2);
}

}  // namespace
