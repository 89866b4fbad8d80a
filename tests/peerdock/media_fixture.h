// media_fixture.h - a started library with an in-process media host
// (tools/pdhost's MediaHost) and the peer clients of the media tests: LTCP
// clients that read whole units, engine clients that rebuild them from the
// stream, and a fake stream that records every send apart.
#ifndef PEERDOCK_TESTS_MEDIA_FIXTURE_H
#define PEERDOCK_TESTS_MEDIA_FIXTURE_H

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine_fixture.h"
#include "ltcp_client.h"
#include "media_host.h"
#include "pd_test_util.h"
#include "peer_stream.h"
#include "peerdock.h"
#include "soup_fakes.h"

class CSoup;

namespace pdtest {

// The viewer's SOUP login the media tests send first.
inline const std::string kLogin =
    "<SOUP version=\"1.1\"><auth usr=\"admin\" psw=\"secret\"/></SOUP>";

using Units = std::vector<pdclient::PeerUnit>;

std::string StreamReq(int ch, int stream, const char* opt = "start", const char* version = "1.0");

// The next unit on an LTCP connection (frame parsed whole): false on a
// time-out, a close or a frame that is no unit.
bool NextUnit(pdclient::LtcpClient* client, pdclient::PeerUnit* unit, int ms = 5000);
// True when nothing arrives within ms.
bool Quiet(pdclient::LtcpClient* client, int ms = 200);

// An engine client connected to the device's engine port; units are
// rebuilt from the byte stream (and taken whole from messages).
class EngineClient {
  public:
    explicit EngineClient(uint16_t device_port);
    bool connected() const { return stream_ != nullptr; }
    bool Send(const std::string& message);  // as one stream message
    // The next unit, waiting up to ms.
    bool Next(pdclient::PeerUnit* unit, int ms = 5000);
    void Close();
    // Closes the stream without waiting for the device's answer (a device
    // that is stopping may never give one).
    void Drop();

  private:
    Engine engine_;
    IUdxTcp* stream_ = nullptr;
    size_t reads_seen_ = 0;
    size_t msgs_seen_ = 0;
    pdclient::PeerStreamParser bytes_;
};

// A temporary folder, the status file in it, the local service on a port
// of the system's choice, a media host with account admin/secret and the
// library started with it (MaxCh 2 unless the test sets record_ first).
class MediaFixture : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;
    // Starts the library with record_ (filled by the host).
    void Start();
    void Stop();

    std::unique_ptr<pdclient::LtcpClient> Connect(bool login = true,
                                                  const std::string& version = "1.0");
    uint16_t EnginePort();
    CSoup* soup();
    int Sessions();
    // The token of the only session (for the host's sends).
    void* OnlySessionToken();

    TempDir dir_;
    pdhost::MediaHost host_{{&P2PSDKVoP2PTalkSend, &P2PSDKSendAlarmMsg}};
    P2PDeviceRecord record_{};
    uint16_t port_ = 0;
    int threads_ = 0;
    bool started_ = false;
};

// The session of a fake stream in the started library: messages go in
// through the server's stream hooks, every send is recorded apart.
class FakeSessionFixture : public MediaFixture {
  protected:
    void Open();
    void Handle(const std::string& message);
    void Close();
    void* Token();
    // Sends recorded since the last call, as "bytes:" or "msg:" and the
    // bytes.
    std::vector<std::string> Sent();

    FakeStream stream_;
    bool open_ = false;
};

// Frames of one kind for scripts.
pdhost::MediaFrame VideoFrame(uint64_t ts, std::string data, int layout = 1);
pdhost::MediaFrame AudioFrame(uint64_t ts, std::string data, int layout = 1);

// Runs ffmpeg with args (after "-hide_banner -loglevel error -y"): true
// when it exits 0; a missing ffmpeg fails the test.
bool Ffmpeg(const std::vector<std::string>& args);
// The number of video frames ffprobe counts in path, -1 on failure.
int FfprobeFrames(const std::string& path);
// True when xmllint --noout accepts text.
bool XmlWellFormed(const std::string& text, const std::string& scratch_dir);

}  // namespace pdtest

#endif  // PEERDOCK_TESTS_MEDIA_FIXTURE_H
