// Any bytes as a peer's reply, through each request family: a server thread
// on loopback reads each request, sends the input as the whole reply and
// closes, and the family must end in one of its documented results, never
// crash, leak or hand back a cut reply. The first byte picks the family;
// the rest is the reply.
//
// The server is one persistent thread with fixed buffers (not the camera
// simulator's thread per connection), so every input's allocations are
// freed within the input and libFuzzer's leak check stays cheap.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include "common/camerarequest.h"
#include "common/devhttp.h"
#include "common/httpclient.h"
#include "common/httptransport.h"
#include "common/logfile.h"
#include "session/devtestsession.h"

namespace {

constexpr char kKept[] = "kept";
constexpr size_t kMaxReply = 1 << 16;

int g_listen = -1;
uint16_t g_port = 0;
std::mutex g_mutex;
char g_reply[kMaxReply];
size_t g_replySize = 0;

// Reads one request (head and Content-Length body), sends the current
// reply, closes. The request's own bytes are never more than a few hundred.
void Serve() {
    char request[8192];
    for (;;) {
        const int fd = ::accept4(g_listen, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            continue;
        }
        size_t got = 0;
        for (;;) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 1000) != 1) {
                break;
            }
            const ssize_t n = ::recv(fd, request + got, sizeof request - 1 - got, 0);
            if (n <= 0) {
                break;
            }
            got += static_cast<size_t>(n);
            request[got] = '\0';
            const char* end = std::strstr(request, "\r\n\r\n");
            if (end == nullptr) {
                continue;
            }
            const char* length = strcasestr(request, "Content-Length: ");
            const size_t body =
                length != nullptr && length < end ? std::strtoul(length + 16, nullptr, 10) : 0;
            if (got >= static_cast<size_t>(end + 4 - request) + body || got + 1 >= sizeof request) {
                break;
            }
        }
        {
            std::lock_guard<std::mutex> lock(g_mutex);
            (void)!::send(fd, g_reply, g_replySize, MSG_NOSIGNAL);
        }
        ::shutdown(fd, SHUT_WR);
        ::close(fd);
    }
}

bool IsStatus(int v) {
    return v > 0 && v <= 999 && v != 200;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // Lines go nowhere: a folder whose parent is missing is never created.
    SetLogDir("/nonexistent-qv-fuzz/logs");
    qvcommon::CameraHttpTuning tuning;
    tuning.budgets.connectMs = 200;
    tuning.budgets.sendMs = 200;
    tuning.budgets.receiveMs = 200;
    tuning.replyCap = 4096;  // small, so the fuzzer reaches the cap
    qvcommon::SetCameraHttpTuning(tuning);
    g_listen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof sa;
    if (::bind(g_listen, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 ||
        ::listen(g_listen, 16) != 0 ||
        ::getsockname(g_listen, reinterpret_cast<sockaddr*>(&sa), &len) != 0) {
        std::abort();
    }
    g_port = ntohs(sa.sin_port);
    std::thread(Serve).detach();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0 || size - 1 > kMaxReply) {
        return 0;
    }
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        std::memcpy(g_reply, data + 1, size - 1);
        g_replySize = size - 1;
    }
    const std::string port = std::to_string(g_port);
    std::string text = kKept;
    switch (data[0] % 3) {
        case 0: {
            CDevTestSession session{CDevTestSession::RequestsOnly{}};
            session.m_nWndIndex = 0;
            session.DevIP = "127.0.0.1";
            session.DevPort = port;
            const int rc = session.HttpPut("/f", "", "{\"a\":1}", text);
            if (!(rc == 0 || rc == -1 || IsStatus(rc)) || (rc != 0 && text != kKept) ||
                text.find('\n') != std::string::npos) {
                std::abort();
            }
            break;
        }
        case 1: {
            const int rc = DevHttpGet("127.0.0.1", port, "f", "", text);
            if (!(rc == 0 || (rc >= -5 && rc <= -1) || IsStatus(rc)) ||
                (rc != 0 && text != kKept) || text.find('\n') != std::string::npos) {
                std::abort();
            }
            break;
        }
        default: {
            static const std::set<int> kTransport = {
                qvcommon::kHttpErrTimeout,       qvcommon::kHttpErrNameNotResolved,
                qvcommon::kHttpErrCannotConnect, qvcommon::kHttpErrAborted,
                qvcommon::kHttpErrReset,         qvcommon::kHttpErrInvalidResponse,
                qvcommon::kHttpErrSecureFailure, qvcommon::kHttpErrReplyTooLarge,
                qvcommon::kHttpErrNoRequest};
            HttpClient client("127.0.0.1", "admin", "", nullptr, g_port);
            qvcommon::HttpBudgets budgets;
            budgets.connectMs = budgets.sendMs = budgets.receiveMs = 200;
            client.SetBudgets(budgets);
            client.SetReplyCap(4096);
            const int rc = client.Post("/f", "a=1", &text);
            const bool status = rc == 200 || IsStatus(rc);
            if (!(status || kTransport.count(rc) != 0) || text.rfind(kKept, 0) != 0 ||
                (!status && text != kKept) || text.find('\n') != std::string::npos) {
                std::abort();
            }
            break;
        }
    }
    return 0;
}
