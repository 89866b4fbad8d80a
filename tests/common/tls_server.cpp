// The openssl s_server peer of the libcurl tests (see tls_server.h).
#include "tls_server.h"

#include "qvtest/test_certs.h"

#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <cstdlib>
#include <cstring>
#include <vector>

// Runs openssl s_server as a child process and keeps its output pipe flowing while it lives. The
// constructor makes the certificates, starts the child, reads its output until the port is known
// and then hands the pipe to a draining thread; a failure on the way leaves port_ at 0, which is
// what Ok() tests. The destructor goes in a fixed order: stop the child, join the thread, close
// the pipe.
extern char** environ;

namespace qvtest {
namespace {

pid_t Spawn(const std::vector<std::string>& args, const std::string& cwd, int outFd) {
    // argv needs writable pointers, so the arguments are copied; argv points into this copy, which
    // must stay unchanged until the spawn is done.
    std::vector<std::string> text = args;
    std::vector<char*> argv;
    for (std::string& a : text) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!cwd.empty()) {
        posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
    }
    if (outFd >= 0) {
        posix_spawn_file_actions_adddup2(&actions, outFd, 1);
        posix_spawn_file_actions_adddup2(&actions, outFd, 2);
    } else {
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    }
    pid_t pid = -1;
    int err = posix_spawnp(&pid, "openssl", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawnp returns the error number itself, and pid means nothing unless that is 0.
    return err == 0 ? pid : -1;
}

}  // namespace

TlsServer::TlsServer(const std::string& folder) : folder_(folder) {
    ca_ = folder_ + "/ca.pem";
    otherCa_ = folder_ + "/other-ca.pem";
    ::mkdir(WwwFolder().c_str(), 0755);
    qvtest::TestCerts certs;
    if (!MakeTestCerts(folder_, certs, error_)) {
        return;
    }

    int fds[2];
    // Close-on-exec keeps both original ends out of the child, which gets only the copies that
    // Spawn puts on descriptors 1 and 2.
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        error_ = "pipe failed";
        return;
    }
    // The -WWW option serves files relative to the working folder, so the child is started in
    // WwwFolder().
    pid_ = Spawn({"openssl", "s_server", "-WWW", "-accept", "127.0.0.1:0", "-cert",
                  folder_ + "/server.pem", "-key", folder_ + "/server.key"},
                 WwwFolder(), fds[1]);
    ::close(fds[1]);
    // The parent's write end is closed by now, so a child that dies early ends the read loop below
    // instead of leaving it waiting.
    outFd_ = fds[0];
    if (pid_ < 0) {
        error_ = "cannot start openssl s_server";
        return;
    }
    // s_server prints "ACCEPT 127.0.0.1:<port>" once it listens.
    std::string seen;
    char c;
    while (port_ == 0 && ::read(outFd_, &c, 1) == 1) {
        if (c != '\n') {
            seen += c;
            continue;
        }
        const std::string tag = "ACCEPT 127.0.0.1:";
        if (seen.compare(0, tag.size(), tag) == 0) {
            port_ = std::atoi(seen.c_str() + tag.size());
        }
        seen.clear();
    }
    if (port_ == 0) {
        error_ = "openssl s_server did not start listening";
        return;
    }
    drain_ = std::thread([fd = outFd_] {
        char buf[4096];
        while (::read(fd, buf, sizeof buf) > 0) {
        }
    });
}

TlsServer::~TlsServer() {
    // After a failed start pid_ is -1, and kill with -1 would signal every process it is allowed
    // to reach.
    if (pid_ > 0) {
        ::kill(pid_, SIGTERM);
        int status = 0;
        ::waitpid(pid_, &status, 0);
    }
    if (drain_.joinable()) {
        drain_.join();  // the pipe reaches its end with the server gone
    }
    if (outFd_ >= 0) {
        ::close(outFd_);
    }
}

std::string TlsServer::Url(const std::string& file) const {
    return "https://127.0.0.1:" + std::to_string(port_) + "/" + file;
}

}  // namespace qvtest
