// ltcp_client.h - a peer client of the device's local TCP service.
//
// One LtcpClient is one TCP connection that speaks LTCP: each frame is the
// magic "LTCP", a big-endian 32-bit payload length and the payload. Frames
// sent are SOUP messages; frames received are the device's replies. Raw
// sends write any bytes at all, for hostile heads and cut frames.
//
// Used from one thread per client (tests may run many clients at once).
// Every wait is bounded by the caller's time-out; nothing here sleeps.
#ifndef PDCLIENT_LTCP_CLIENT_H
#define PDCLIENT_LTCP_CLIENT_H

#include <cstddef>
#include <cstdint>
#include <string>

namespace pdclient {

// Largest payload the client takes from the device.
constexpr uint32_t kMaxReplyPayload = 16u << 20;

class LtcpClient {
  public:
    LtcpClient() = default;
    ~LtcpClient();
    LtcpClient(const LtcpClient&) = delete;
    LtcpClient& operator=(const LtcpClient&) = delete;

    // Receive buffer of the next Connect (0 = the system's): a small one
    // makes a client that stops reading stall the device sooner.
    void SetReceiveBuffer(int bytes) { receive_buffer_ = bytes; }
    // Connects to an IPv4 address: true when connected within timeout_ms.
    bool Connect(const std::string& ip, uint16_t port, int timeout_ms = 5000);
    void Close();
    bool connected() const { return fd_ >= 0; }
    int fd() const { return fd_; }

    // One frame around payload: true when it all went out.
    bool SendFrame(const std::string& payload);
    // Bytes as they are.
    bool SendRaw(const void* data, size_t len);

    // Results of RecvFrame.
    enum Result { kFrame = 1, kTimeout = 0, kClosed = -1, kBadFrame = -2 };
    // Waits up to timeout_ms for one whole frame.
    Result RecvFrame(std::string* payload, int timeout_ms);
    // True when the device closes the connection within timeout_ms (frames
    // that arrive before are dropped).
    bool WaitClosed(int timeout_ms);

    // One request and its reply: the reply payload, or "" when none came.
    std::string Call(const std::string& request, int timeout_ms = 5000);

  private:
    bool ReadExact(char* out, size_t n, int timeout_ms, Result* why);

    int fd_ = -1;
    int receive_buffer_ = 0;
    std::string pending_;  // bytes received past the last whole frame
};

// SOUP requests as a peer writes them.
std::string AuthRequest(const std::string& usr, const std::string& psw,
                        const std::string& version = "1.0");
std::string DevinfoRequest(const std::string& version = "1.0");

// Hex text ("4c5443 50", blanks allowed) to bytes: false on a bad digit.
bool HexToBytes(const std::string& hex, std::string* out);

}  // namespace pdclient

#endif  // PDCLIENT_LTCP_CLIENT_H
