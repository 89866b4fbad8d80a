// The lighttpd peer (see lighttpd_server.h).
#include "lighttpd_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <vector>

namespace httptest {
namespace {

// The constructor writes a user file and a configuration, opens a listening socket, forks, and
// starts lighttpd with that socket as descriptor 3. It then waits for a first reply, unless TLS is
// on. A failure is never thrown: it leaves a text in error_ and makes Ok() false, so callers must
// check Ok() before they use the port. The destructor stops the process and waits for its end.
constexpr char kLighttpd[] = "/usr/sbin/lighttpd";

// A request on a fresh socket; true when any reply arrives within the time.
bool Answers(uint16_t port, int timeoutMs) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(port);
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool ok = false;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0) {
        const char request[] = "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
        // The terminating NUL is not sent. MSG_NOSIGNAL turns a connection closed by the peer into
        // an error return, where SIGPIPE would end the test program.
        if (::send(fd, request, sizeof request - 1, MSG_NOSIGNAL) > 0) {
            pollfd p{fd, POLLIN, 0};
            char byte = 0;
            // One byte is enough, so a 401 counts as an answer too. A closed connection also makes
            // poll return 1, but recv then gives 0 and the result stays false.
            ok = ::poll(&p, 1, timeoutMs) == 1 && ::recv(fd, &byte, 1, 0) == 1;
        }
    }
    ::close(fd);
    return ok;
}

}  // namespace

LighttpdServer::LighttpdServer(const std::string& folder, const std::string& user,
                               const std::string& password, const std::string& extraConfig)
    : folder_(folder) {
    // Checked first because a failed exec happens in the child, where the parent would see only a
    // server that does not answer.
    if (::access(kLighttpd, X_OK) != 0) {
        error_ = std::string(kLighttpd) + " is missing (scripts/install-deps installs it)";
        return;
    }
    ::mkdir(WwwFolder().c_str(), 0755);
    const std::string users = folder_ + "/users";
    {
        std::ofstream(users) << user << ":" << password << "\n";
        ::chmod(users.c_str(), 0600);
        // The enclosing block closes this stream, so the configuration is on disk before lighttpd
        // is started.
        std::ofstream conf(folder_ + "/lighttpd.conf");
        conf << "server.document-root = \"" << WwwFolder() << "\"\n"
             << "server.systemd-socket-activation = \"enable\"\n"
             << "server.errorlog = \"" << folder_ << "/error.log\"\n"
             << "server.modules = (\"mod_auth\", \"mod_authn_file\")\n"
             << "auth.backend = \"plain\"\n"
             << "auth.backend.plain.userfile = \"" << users << "\"\n"
             << "auth.require = (\"/\" => (\"method\" => \"basic\", \"realm\" => \"camera\","
             << " \"require\" => \"valid-user\"))\n"
             << extraConfig;
    }
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof sa;
    // The order counts: bind with port 0 lets the system choose, listen makes connections queue
    // from here on, and getsockname writes the chosen port back into sa, where it is read after
    // the fork.
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 ||
        ::listen(fd, 64) != 0 || ::getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len) != 0) {
        // The error text is taken before close, which could change errno.
        error_ = std::string("listening socket: ") + std::strerror(errno);
        if (fd >= 0) {
            ::close(fd);
        }
        return;
    }
    // Everything the child needs is made before fork: after it, only
    // async-signal-safe calls.
    std::string conf = folder_ + "/lighttpd.conf";
    // The -D option keeps lighttpd in the foreground, so the forked pid remains the server's own
    // and the destructor can signal it and wait for it.
    std::vector<char*> argv = {const_cast<char*>("lighttpd"), const_cast<char*>("-D"),
                               const_cast<char*>("-f"), conf.data(), nullptr};
    char listenFds[] = "LISTEN_FDS=1";
    // The zeros reserve room for ten digits, enough for a 32-bit pid, so the child can fill in its
    // number without allocating.
    char listenPid[] = "LISTEN_PID=0000000000";
    char* envp[] = {listenFds, listenPid, nullptr};
    // lighttpd keeps none of our descriptors: a pipe it inherited would
    // keep a reader of our output waiting for as long as it runs.
    const int devNull = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (devNull >= 0) {
            ::dup2(devNull, 0);
            ::dup2(devNull, 1);
            ::dup2(devNull, 2);
        }
        // Socket activation passes descriptors from 3 upwards. dup2 gives a copy without the
        // close-on-exec flag, but does nothing when both numbers are equal, so that case clears
        // the flag directly.
        if (fd == 3) {
            ::fcntl(3, F_SETFD, 0);
        } else {
            ::dup2(fd, 3);
        }
        // LISTEN_PID must name the process that runs lighttpd, and that pid exists only after the
        // fork. For pid 4072 the loop stores "2704", the second loop turns it round to "4072", and
        // the NUL cuts off the unused zeros.
        char* digits = listenPid + std::strlen("LISTEN_PID=");
        char reversed[16];
        int n = 0;
        for (pid_t p = ::getpid(); p > 0; p /= 10) {
            reversed[n++] = static_cast<char>('0' + p % 10);
        }
        for (int i = 0; i < n; ++i) {
            digits[i] = reversed[n - 1 - i];
        }
        digits[n] = '\0';
        ::execve(kLighttpd, argv.data(), envp);
        ::_exit(127);
    }
    ::close(fd);
    if (devNull >= 0) {
        ::close(devNull);
    }
    if (pid < 0) {
        error_ = "fork failed";
        return;
    }
    // Set before the probe, so that the destructor also ends a server that started but never
    // answered.
    pid_ = pid;
    port_ = ntohs(sa.sin_port);
    // The kernel queues connections on the socket already; one answer shows
    // that lighttpd took it over.
    const bool tls = extraConfig.find("ssl.engine") != std::string::npos;
    if (!tls && !Answers(port_, 10000)) {
        error_ = "lighttpd does not answer (see " + folder_ + "/error.log)";
        // The process may still be running here, so the zero port is what makes Ok() false.
        port_ = 0;
    }
}

LighttpdServer::~LighttpdServer() {
    // Without a child pid_ is still -1, and kill with -1 would signal every process the user may
    // signal.
    if (pid_ > 0) {
        ::kill(pid_, SIGTERM);
        int status = 0;
        ::waitpid(pid_, &status, 0);
    }
}

}  // namespace httptest
