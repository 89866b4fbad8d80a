// The talk-back test (see custom/talktest.h).
//
// Nothing is read from the camera after the upgrade: a camera that closes
// the connection makes the next send fail, which ends the stream; a file
// that ends before its length was read ends it too.
#include "custom/talktest.h"

#include <cstdio>
#include <cstring>
#include <optional>

#include "pl/path.h"
#include "pl/secrets.h"
#include "pl/str.h"
#include "pl/time.h"
#include "rz/rzembedded.h"
#include "session/devtestsession.h"
#include "session/sessionoutput.h"
#include "session/testdevice.h"
#include "settings/rangerules.h"
#include "settings/stationini.h"

namespace custom {
namespace {

constexpr int kBlockBytes = 4096;
constexpr unsigned kHandshakeUsec = 2000000;
constexpr std::size_t kFrameBytes = 160;
constexpr int kStartPauseMs = 500;
constexpr int kTalkEndPauseMs = 2000;

void TalkPause(int ms) {
    if (ms > 0) {
        pl::Sleep(static_cast<unsigned>(ms));
    }
}

// Streams `file` (whole length known) as masked binary frames.
void Stream(CDevTestSession& s, SockUDP* sock, std::FILE* file, int audioSleep) {
    std::fseek(file, 0, SEEK_END);
    const long length = std::ftell(file);
    std::fseek(file, 0, SEEK_SET);
    TalkPause(kStartPauseMs);
    unsigned char frame[1024] = {};
    long total = 0;
    do {
        const std::size_t n = std::fread(frame, 1, kFrameBytes, file);
        if (n == 0 && length > 0) {
            break;  // the file ended before its length: nothing more to send
        }
        total += static_cast<long>(n);
        if (RZ_HTTPWS_SendFrame(sock, RZ_HTTPWS_OP_BINARY, 1, frame, static_cast<uint32_t>(n), 0) !=
            1) {
            s.Output().SessionLog("发送g711数据失败");
            break;
        }
        std::memset(frame, 0, sizeof frame);
        TalkPause(audioSleep);
    } while (total < length);
    if (audioSleep > 0) {
        TalkPause(kTalkEndPauseMs);
    }
    RZ_HTTPWS_SendFrame(sock, RZ_HTTPWS_OP_CLOSE, 1, nullptr, 0, 0);
}

}  // namespace

void RunTalkTest(CDevTestSession& s, const std::string& address, const std::string& port,
                 const std::string& soundFile) {
    if (s.m_bUseTestDevice.load() != 0) {
        const int result = s.WithTestDevice([](ITestDevice& d) { return d.TalkTest(); });
        s.m_bTalkIdle = 1;
        (void)result;
        return;
    }
    const std::string url = "ws://" + address + ":" + port + "/cgi-bin/chat";
    // The main window always plays the program folder's own recording. The
    // path is CP936 (the folder's name may be Chinese).
    const std::string path =
        cfg::ProgramFolder() + "/" + (s.InMainWindowMode() ? std::string("audio.g711") : soundFile);
    std::FILE* file = std::fopen(pl::NativePath(path).c_str(), "rb");
    const int audioSleep = cfg::ReadAudioSleep();

    const std::optional<std::string> user = pl::Secret("TalkUser");
    const std::optional<std::string> password = pl::Secret("TalkPassword");
    if (!user) {
        s.Output().SessionLog("密钥文件缺少 TalkUser");
    } else if (!password) {
        s.Output().SessionLog("密钥文件缺少 TalkPassword");
    }

    alignas(16) unsigned char block[kBlockBytes];
    RZ_Alloc* alloc = RZ_MemAlloc_Create(block, kBlockBytes);
    SockUDP* sock = nullptr;
    if (alloc != nullptr && user && password) {
        sock = RZ_HTTPWS_Handshake(alloc, url.c_str(), user->c_str(), password->c_str(),
                                   kHandshakeUsec);
    }
    if (sock != nullptr && file != nullptr) {
        Stream(s, sock, file, audioSleep);
    } else {
        s.ShowStatus("语音播放失败，未获得回应");
        s.Output().SessionLog("语音对讲接口握手失败");
    }
    if (file != nullptr) {
        std::fclose(file);
    }
    if (sock != nullptr) {
        RZ_Socket_Free(&sock);
    }
    if (alloc != nullptr) {
        RZ_MemAlloc_Free(&alloc, nullptr);
    }
    s.m_bTalkIdle = 1;
}

}  // namespace custom
