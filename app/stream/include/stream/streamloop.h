// stream/streamloop.h - the stream thread of a preview window, without the
// window: connect, request, reply head, key frame, packets, close, over and
// over while the loop flag is set.
//
// The preview window starts a thread whose body is CStreamLoop::Run and
// reaches it only through StreamFlags; the loop reaches the window only
// through IStreamHost (and the media sinks behind Dispatch), so tests and
// fuzz targets run it against recording hosts.
//
// Promises:
//  (1) The flags are 32-bit atomics read and written whole. `ended` is set
//      when Run returns and cleared when it begins its work. A Run that
//      returns leaves `request` clear: its connection is gone, so the
//      window's next camera never inherits an accepted request.
//  (2) Run ends at the next check of `loop` after it was cleared: before a
//      connection, between receives of a packet (ReceiveExact), after a
//      packet, during the key-frame request, or after the pause that follows
//      a closed connection. A stopping thread also shuts the socket down
//      (the host's socket register), so a blocked receive returns at once.
//  (3) L is computed in 64 bits and checked before any payload byte is
//      read into the buffer of kMaxPayload bytes.
//  (4) Channel-log lines: "request fail, 请求视频流数据失败", "接收RTSP数据失败
//      ip", "ReceiveData Frame Fail", "closesocket for stream...", "video
//      player thread exit!!! 已结束 音视频流请求线程".
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

#include "stream/bytesource.h"

namespace qvstream {

struct StreamFlags {
    std::atomic<int32_t> loop{0};        // 1 while the thread is to run
    std::atomic<int32_t> request{0};     // m_bRequest: a stream request was accepted
    std::atomic<int32_t> up{0};          // a packet head arrived
    std::atomic<int32_t> ended{1};       // the thread has ended (or never ran)
    std::atomic<int32_t> videoCodec{0};  // 1: the description named H.265
};

class IStreamHost {
  public:
    virtual ~IStreamHost() = default;
    // Under the window's connection lock: the device address and port;
    // false when the address is empty.
    virtual bool ReadTarget(std::string& address, std::string& port) = 0;
    virtual void ReadCredentials(std::string& user, std::string& password) = 0;
    virtual bool IsSubStream() = 0;
    virtual bool QuickDisconnect() = 0;
    // The connection's socket (-1 once closed), for a stopping thread's
    // shutdown; the loop stays the socket's owner and closes it.
    virtual void RegisterSocket(int fd) = 0;
    // A parameter set of H.264 (96) or, with the H.265 flag, H.265 (97):
    // read the picture size and re-lay the window out when it changed.
    virtual void OnParameterSet(int payloadType, const uint8_t* payload, size_t length) = 0;
    // DispatchPayload: audio through the gate, video to the player.
    virtual void DispatchPayload(int payloadType, const uint8_t* payload, size_t length) = 0;
    virtual void OnPirTriggered() = 0;
    // WM_PREVIEW_REFRESH to the window.
    virtual void PostRefresh() = 0;
    // WM_RELOAD_TEST_CONFIG to the notification window; false when the
    // window has none (nothing is posted then).
    virtual bool PostReloadNotice() = 0;
};

inline constexpr uint32_t kNoAddressPauseMs = 100;
inline constexpr uint32_t kNoSocketPauseMs = 1000;
inline constexpr uint32_t kConnectFailPauseMs = 500;
inline constexpr uint32_t kClosedPauseMs = 1000;

class CStreamLoop {
  public:
    // `buffer` holds kMaxPayload bytes and outlives the loop; `channel` is
    // the window's index for the channel log.
    CStreamLoop(int channel, StreamFlags& flags, IStreamHost& host, uint8_t* buffer);
    // The thread's body after the buffer and the loop flag were set.
    void Run();
    // The packet loop of one connection whose reply head was read: returns
    // when the source fails, a head is refused or the loop flag is cleared.
    // Public for the fuzz target, which feeds it from memory.
    void ReadPackets(IByteSource& socket);

  private:
    void ServeConnection(int fd);

    int channel_;
    StreamFlags& flags_;
    IStreamHost& host_;
    uint8_t* buffer_;
};

}  // namespace qvstream
