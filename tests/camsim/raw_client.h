// raw_client.h: a plain TCP client for the simulator's tests, so that what
// the simulator sends is seen byte for byte, without an HTTP library.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace camsimtest {

class RawClient {
  public:
    RawClient() = default;
    ~RawClient();
    RawClient(const RawClient&) = delete;
    RawClient& operator=(const RawClient&) = delete;

    // 0 or the connect's errno.
    int Connect(uint16_t port, const char* address = "127.0.0.1");
    bool Send(std::string_view bytes);
    // Reads until the peer closes, resets, or `idleMs` pass without data.
    std::string ReadAll(int idleMs = 2000);
    // Reads one reply with a Content-Length body (or none); leaves the
    // connection open.
    std::string ReadReply(int idleMs = 2000);
    void Close();

    bool closed() const { return closed_; }  // the peer ended the stream
    int error() const { return error_; }     // errno of a failed read (ECONNRESET)

  private:
    bool ReadSome(int idleMs);

    int fd_ = -1;
    std::string buffer_;
    bool closed_ = false;
    int error_ = 0;
};

// One request on a fresh connection; the whole reply up to the close.
std::string Exchange(uint16_t port, std::string_view request, int idleMs = 2000);

// A GET with Connection: close and the given extra header lines.
std::string Get(std::string_view target, std::string_view headers = "");

}  // namespace camsimtest
