// stream/bytesource.h - where the live-stream readers get their bytes: a
// connected socket in the station, a block of memory in tests and fuzz
// targets.
//
// Results follow recv(2) and send(2): Receive returns the bytes received
// (> 0), 0 when the peer closed the connection, -1 on an error or time-out;
// Send returns the bytes sent (possibly fewer than asked) or -1.
// An object belongs to the thread that reads through it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace qvstream {

class IByteSource {
  public:
    virtual ~IByteSource() = default;
    virtual int Receive(void* buffer, size_t count) = 0;
    virtual int Send(const void* data, size_t count) = 0;
};

// A connected socket (not owned). Sends never raise SIGPIPE.
class SocketByteSource : public IByteSource {
  public:
    explicit SocketByteSource(int fd) : fd_(fd) {}
    int Receive(void* buffer, size_t count) override;
    int Send(const void* data, size_t count) override;

  private:
    int fd_;
};

// Bytes in memory. At their end a receive returns `endResult` (0: the peer
// closed, -1: an error). Sent bytes are collected; `sendLimit` caps the bytes
// one Send takes (0: no cap) so partial sends can be shown.
class MemoryByteSource : public IByteSource {
  public:
    explicit MemoryByteSource(std::string_view data, int endResult = 0)
        : data_(data), endResult_(endResult) {}
    int Receive(void* buffer, size_t count) override;
    int Send(const void* data, size_t count) override;

    size_t BytesRead() const { return pos_; }
    size_t ReceiveCalls() const { return receiveCalls_; }
    const std::string& Sent() const { return sent_; }
    void SetSendLimit(size_t limit) { sendLimit_ = limit; }
    void FailSends(bool fail) { failSends_ = fail; }

  private:
    std::string_view data_;
    size_t pos_ = 0;
    int endResult_;
    size_t receiveCalls_ = 0;
    std::string sent_;
    size_t sendLimit_ = 0;
    bool failSends_ = false;
};

}  // namespace qvstream
