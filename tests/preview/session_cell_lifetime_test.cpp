// A preview window destroyed (the main window's Escape path) while one of its
// session's threads holds the window as its cell and is still in a camera
// request: the thread reports to that cell once the request ends, so the
// window's overlay, player and call list must still be there while the
// session waits for its threads.
//
// The camera is a loopback listener that takes the request and never
// answers; the request ends on its own time-out while the window is being
// destroyed.
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include "pl/audio/waveout.h"
#include "window/previewwnd.h"
#include "windowfixture.h"

namespace {

// A TCP listener on 127.0.0.1 that accepts and keeps connections silent.
class SilentCamera {
  public:
    SilentCamera() {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), len) != 0 ||
            ::listen(fd_, 4) != 0 ||
            ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
            return;
        }
        port_ = ntohs(addr.sin_port);
    }
    ~SilentCamera() {
        if (conn_ >= 0) {
            ::close(conn_);
        }
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    int Port() const { return port_; }
    // True once a client connected within `ms` (real time).
    bool Accept(int ms) {
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, ms) != 1) {
            return false;
        }
        conn_ = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
        return conn_ >= 0;
    }

  private:
    int fd_ = -1;
    int conn_ = -1;
    int port_ = 0;
};

class SessionCellLifetimeTest : public wintest::MainWindowTest {
  protected:
    void SetUp() override {
        MainWindowTest::SetUp();
        pl::audio::Configure("null");
        // No camera is offered: the windows' connection threads stay idle.
        CPreviewWnd::SetStartTestHook([](int, const SDevSearchInfo*, int) { return 0; });
    }
    void TearDown() override {
        Close();
        CPreviewWnd::SetStartTestHook(nullptr);
        MainWindowTest::TearDown();
    }
};

TEST_F(SessionCellLifetimeTest, SessionThreadReportsToItsWindowWhileTheWindowIsDestroyed) {
    SilentCamera camera;
    ASSERT_GT(camera.Port(), 0);
    Open();
    CPreviewWnd& cell = dlg_->Grid().Cell(1);
    CDevTestSession& session = cell.Session();
    session.SetDeviceAddress("127.0.0.1", std::to_string(camera.Port()));
    session.DeviceUnderTest().store(1);

    // The factory-reset thread takes its cell, shows its first progress and
    // sends the reset request, which the camera never answers.
    cell.StartFactoryResetThread();
    ASSERT_TRUE(camera.Accept(10000));

    // Escape: the grid and its windows go while the thread waits on the
    // camera; it reports its failure to the window when the request ends.
    Close();
    // The close waited for the thread, whose last report reached the window.
    EXPECT_GE(wintest::IndexOf(Trace(), "cell 1 AddOverlayResult 2 恢复出厂设置失败!"), 0);
}

}  // namespace
