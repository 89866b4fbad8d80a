// A connect that never completes (the peer's accept queue is full, so its
// SYNs are dropped) ends after the connect budget as a send failure; the
// client tries three times.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <vector>

#include "common/httpclient.h"
#include "http_fixture.h"
#include "qvtest/gbk.h"

namespace {

using httptest::Family;

// A listening socket whose accept queue is full: a further connect gets no
// answer at all, as from a camera that has gone away.
class FullListener {
  public:
    FullListener() {
        listen_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof sa;
        if (::bind(listen_, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 ||
            ::listen(listen_, 0) != 0 ||
            ::getsockname(listen_, reinterpret_cast<sockaddr*>(&sa), &len) != 0) {
            return;
        }
        port_ = ntohs(sa.sin_port);
        for (int i = 0; i < 16; ++i) {
            const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
            fillers_.push_back(fd);
            ::connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
            pollfd p{fd, POLLOUT, 0};
            if (::poll(&p, 1, 200) == 0) {
                full_ = true;  // this connect hangs: the queue is full
                return;
            }
        }
    }
    ~FullListener() {
        for (int fd : fillers_) {
            ::close(fd);
        }
        if (listen_ >= 0) {
            ::close(listen_);
        }
    }
    bool Full() const { return full_; }
    std::string PortText() const { return std::to_string(port_); }

  private:
    int listen_ = -1;
    uint16_t port_ = 0;
    bool full_ = false;
    std::vector<int> fillers_;
};

class ConnectTimeout : public httptest::HttpTest {};

TEST_F(ConnectTimeout, IsASendFailureAfterTheConnectBudget) {
    FullListener peer;
    ASSERT_TRUE(peer.Full()) << "could not fill the accept queue";
    const std::string port = peer.PortText();
    const struct {
        Family family;
        int result;
        std::vector<std::string> lines;
    } cases[] = {
        {Family::Camera, -1, {"2 = http SendRequest时发生异常，错误码:12002"}},
        {Family::Router, -1, {"2 = http SendRequest时发生异常"}},
        {Family::Device, -3, {"IP:127.0.0.1, PORT:" + port + ", SendRequest Error = 12002", ""}},
        {Family::Client, qvcommon::kHttpErrTimeout, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(httptest::FamilyName(c.family));
        const auto start = std::chrono::steady_clock::now();
        const httptest::CallResult r =
            httptest::Call(c.family, "127.0.0.1", port, "GET", "/a", "", "kept");
        const auto took = std::chrono::steady_clock::now() - start;
        EXPECT_EQ(r.result, c.result);
        EXPECT_EQ(r.reply, "kept");
        const std::vector<std::string> lines = TakeLogLines();
        EXPECT_EQ(std::vector<qvtest::Gbk>(lines.begin(), lines.end()),
                  std::vector<qvtest::Gbk>(c.lines.begin(), c.lines.end()));
        const int attempts = c.family == Family::Client ? 3 : 1;
        EXPECT_GE(took, std::chrono::milliseconds(attempts * httptest::kBudgetMs - 50));
        EXPECT_LT(took, std::chrono::milliseconds(attempts * httptest::kBudgetMs + 2000));
    }
    HttpClient client("127.0.0.1", "admin", "", nullptr, static_cast<uint16_t>(std::stoul(port)));
    client.SetBudgets(httptest::ShortBudgets(3));
    std::string reply;
    EXPECT_EQ(client.Get("/a", &reply), qvcommon::kHttpErrTimeout);
    EXPECT_EQ(client.LastConnectAttempts(), 3);
}

}  // namespace
