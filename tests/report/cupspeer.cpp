// A private CUPS scheduler and loopback label printer (see cupspeer.h).
#include "cupspeer.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

#include "labeltest.h"

// Runs a throwaway CUPS scheduler and Python printer peers as child processes. The constructor
// writes a private folder tree and configuration, spawns cupsd and waits until its Unix socket
// accepts a connection; admin commands then reach it through the environment from env(). Each
// child is tracked by a pid that is positive while it is held and -1 otherwise, and the destructor
// stops them all. A printer has to be started before a queue is added, since the queue needs its
// port.
extern char** environ;

namespace labeltest {
namespace fs = std::filesystem;

namespace {

// Returns the child's pid, or -1 when the spawn fails. The program is looked up on PATH, and its
// output is appended to logFile, whose folder must already exist.
pid_t Spawn(const std::vector<std::string>& argv, const std::string& logFile) {
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 1, logFile.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    // File actions run in the order added, so descriptor 1 is already the log when it is copied to
    // 2; both streams end up in one file.
    posix_spawn_file_actions_adddup2(&fa, 1, 2);
    std::vector<char*> args;
    for (const std::string& a : argv) {
        // The pointers borrow from argv's strings, which outlive the spawn call; the cast only
        // satisfies the char* signature.
        args.push_back(const_cast<char*>(a.c_str()));
    }
    args.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawnp(&pid, args[0], &fa, nullptr, args.data(), environ) != 0) {
        pid = -1;
    }
    posix_spawn_file_actions_destroy(&fa);
    return pid;
}

// Blocks until the child has exited, so no zombie stays behind. Resetting the pid to -1 makes a
// second call do nothing and keeps a reused pid from being signalled.
void Stop(pid_t* pid) {
    if (*pid > 0) {
        ::kill(*pid, SIGTERM);
        int status = 0;
        ::waitpid(*pid, &status, 0);
        *pid = -1;
    }
}

bool CanConnect(const std::string& path) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path.c_str());
    // Connecting proves more than the socket file existing: the file appears at bind, but a
    // connection succeeds only once the daemon listens.
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    ::close(fd);
    return ok;
}

// The daemons give no ready signal: their socket or port file appearing is
// it. Bounded, so a daemon that cannot start fails the test instead of
// hanging it; 20 s, since a loaded two-core machine can take seconds to
// start a Python peer.
template <class Ready>
bool AwaitReady(Ready ready) {
    // 800 rounds of 25 ms make the 20 s; time spent inside ready() comes on top.
    for (int i = 0; i < 800; ++i) {
        if (ready()) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    return false;
}

}  // namespace

CupsPeer::CupsPeer(const std::string& root) : root_(root + "/cups") {
    // Backends run as the scheduler's user (lp), which must reach the spool
    // below the test's own (0700) temporary folder.
    ::chmod(root.c_str(), 0711);
    const std::string serverRoot = root_ + "/etc";
    spool_ = root_ + "/spool";
    jobs_ = root_ + "/jobs";
    socket_ = root_ + "/cups.sock";
    for (const std::string& d : {serverRoot, spool_, spool_ + "/tmp", root_ + "/cache",
                                 root_ + "/state", root_ + "/log", jobs_}) {
        // This must come before the spawn, which opens its log file below root_/log.
        fs::create_directories(d);
    }
    // Raw queues take any document as it is.
    for (const char* f : {"raw.types", "raw.convs"}) {
        // With an error code, a file that is absent from /etc/cups does not throw, and setup
        // carries on.
        std::error_code ec;
        fs::copy_file(std::string("/etc/cups/") + f, serverRoot + "/" + f, ec);
    }
    // The temporary stream closes at the end of the statement, so the file is complete on disk
    // before cupsd reads it. PreserveJobFiles is what lets SpooledDocument read a job after it has
    // printed.
    std::ofstream(root_ + "/cupsd.conf")
        << "Listen " << socket_ << "\n"
        << "IdleExitTimeout 0\n"
        << "LogLevel info\n"
        << "WebInterface No\n"
        << "Browsing No\n"
        << "PreserveJobFiles Yes\n"
        << "<Location />\n  Order allow,deny\n  Allow all\n</Location>\n"
        << "<Policy default>\n  <Limit All>\n    Order deny,allow\n"
           "  </Limit>\n</Policy>\n";
    std::ofstream(root_ + "/cups-files.conf") << "ServerRoot " << serverRoot << "\n"
                                              << "RequestRoot " << spool_ << "\n"
                                              << "TempDir " << spool_ << "/tmp\n"
                                              << "CacheDir " << root_ << "/cache\n"
                                              << "StateDir " << root_ << "/state\n"
                                              << "ErrorLog " << root_ << "/log/error_log\n"
                                              << "AccessLog " << root_ << "/log/access_log\n"
                                              << "PageLog " << root_ << "/log/page_log\n"
                                              << "SystemGroup root\n";
    cupsd_ = Spawn({"cupsd", "-f", "-c", root_ + "/cupsd.conf", "-s", root_ + "/cups-files.conf"},
                   root_ + "/log/cupsd.out");
    // A scheduler that never accepts is stopped here, which sets cupsd_ to -1 and so makes
    // running() false; the constructor itself reports nothing.
    if (cupsd_ > 0 && !AwaitReady([&] { return CanConnect(socket_); })) {
        Stop(&cupsd_);
    }
}

CupsPeer::~CupsPeer() {
    Stop(&deaf_);
    StopPrinter();
    Stop(&cupsd_);
}

// Replaces a printer that is already running. Returns the port read from the port file, or -1 on
// failure.
int CupsPeer::StartPrinter(const std::string& mode) {
    StopPrinter();
    const std::string portFile = root_ + "/printer.port";
    std::error_code ec;
    // A port file left by an earlier printer would satisfy the wait at once and yield the old
    // port. The error code lets the first start pass, when there is nothing to remove.
    fs::remove(portFile, ec);
    printer_ = Spawn({"python3", SourcePath("tools/rawprinter/rawprinter.py"), "--dir", jobs_,
                      "--port-file", portFile, "--mode", mode},
                     root_ + "/log/printer.out");
    // After a timeout the child stays in printer_, so the next StartPrinter, StopPrinter or the
    // destructor ends it.
    if (printer_ <= 0 || !AwaitReady([&] { return fs::exists(portFile); })) {
        return -1;
    }
    return std::atoi(ReadAll(portFile).c_str());
}

std::string CupsPeer::StartDeafScheduler() {
    const std::string path = root_ + "/deaf.sock";
    deaf_ = Spawn(
        {"python3", SourcePath("tools/rawprinter/rawprinter.py"), "--unix", path, "--mode", "deaf"},
        root_ + "/log/deaf.out");
    if (deaf_ <= 0 || !AwaitReady([&] { return CanConnect(path); })) {
        // An empty path signals failure to the caller.
        return {};
    }
    return path;
}

void CupsPeer::StopPrinter() {
    Stop(&printer_);
}

bool CupsPeer::Admin(const std::vector<std::string>& argv) const {
    // env() directs the tool to the private socket, not the machine's own scheduler.
    CommandResult r = Run(argv, env(), 20000);
    return r.exitCode == 0;
}

// The port becomes part of the queue's device URI. If only the second command fails, the result is
// false although the queue exists.
bool CupsPeer::AddRawQueue(const std::string& name, int port, bool makeDefault) {
    if (!Admin({"lpadmin", "-p", name, "-E", "-v", "socket://127.0.0.1:" + std::to_string(port),
                "-m", "raw"})) {
        return false;
    }
    return !makeDefault || Admin({"lpadmin", "-d", name});
}

bool CupsPeer::Disable(const std::string& name, const std::string& reason) {
    return Admin({"cupsdisable", "-r", reason, name});
}

bool CupsPeer::Reject(const std::string& name, const std::string& reason) {
    return Admin({"cupsreject", "-r", reason, name});
}

std::string CupsPeer::SpooledDocument(int id) const {
    char name[32];
    // Job 7 gives /d00007-001, the first document of the job; further documents are not read.
    std::snprintf(name, sizeof name, "/d%05d-001", id);
    return ReadAll(spool_ + name);
}

std::vector<std::string> CupsPeer::ReceivedJobs() const {
    std::vector<std::string> jobs;
    for (const std::string& name : ListFiles(jobs_)) {
        // Only names ending in .bin with something before it count, so other files in the folder
        // are skipped. The jobs come in the order ListFiles returns.
        if (name.size() > 4 && name.substr(name.size() - 4) == ".bin") {
            jobs.push_back(ReadAll(jobs_ + "/" + name));
        }
    }
    return jobs;
}

}  // namespace labeltest
