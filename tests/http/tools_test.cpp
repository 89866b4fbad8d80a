// The two programs as a new user runs them: camsim with the example
// scenario prints where it listens; camreq through each family prints the
// result, the reply and the log lines; neither shows the password.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "common/base64.h"
#include "pl/utf8.h"
#include "qvtest/files.h"
#include "qvtest/programs.h"
#include "qvtest/temp_dir_fixture.h"

// Runs the built programs as child processes and judges them by output, exit status and camsim's
// log file. The fixture starts one camsim per test and takes the port from its first output line,
// and the camreq runs then aim at that port. A test that reads the log stops camsim first and sets
// pid_ to -1, so that the teardown neither signals nor waits for it a second time.
extern char** environ;

namespace {

// A null pointer must not reach the std::string constructor, so an unset variable reads as "", the
// same as an empty one.
std::string Env(const char* name) {
    const char* v = std::getenv(name);
    return v != nullptr ? v : "";
}

// Starts a program with its standard output on a pipe; -1 on failure.
pid_t Start(const std::vector<std::string>& args, const std::vector<std::string>& extraEnv,
            int* outFd) {
    int pipeFds[2];
    // O_CLOEXEC keeps both pipe ends out of the started program. Only the copy made as descriptor
    // 1 survives the exec, since dup2 does not carry the flag over.
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) {
        return -1;
    }
    // argv points into these copies, so text must outlive the spawn and must not change once the
    // pointers are taken.
    std::vector<std::string> text = args;
    std::vector<char*> argv;
    for (std::string& a : text) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    // The extra entries stand before the inherited ones, so a lookup from the front finds them
    // first when a name occurs twice.
    std::vector<std::string> envText = extraEnv;
    for (char** e = environ; *e != nullptr; ++e) {
        envText.emplace_back(*e);
    }
    std::vector<char*> envp;
    for (std::string& e : envText) {
        envp.push_back(e.data());
    }
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
    pid_t pid = -1;
    // The error comes back as the return value and pid is then unspecified, hence the reset to -1.
    // No PATH search is made: argv[0] has to be a path.
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) {
        pid = -1;
    }
    // The parent must also drop its own write end after the spawn. While that stays open, a read
    // never reports the end of the stream, even when the child has exited.
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeFds[1]);
    *outFd = pipeFds[0];
    return pid;
}

// Reads until `until` appears, the stream ends or the time passes.
std::string ReadUntil(int fd, const std::string& until, int timeoutMs) {
    std::string out;
    for (;;) {
        // An empty marker would be found at once in any text, so it means "no marker" and reading
        // goes on to the end of the stream.
        if (!until.empty() && out.find(until) != std::string::npos) {
            return out;
        }
        pollfd p{fd, POLLIN, 0};
        // The timeout bounds each wait for data and starts anew after every chunk.
        if (::poll(&p, 1, timeoutMs) != 1) {
            return out;
        }
        char buf[4096];
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n <= 0) {
            return out;
        }
        out.append(buf, static_cast<size_t>(n));
    }
}

// Collects standard output only and drops the exit status, so callers judge by the text. A failed
// start returns a text of its own, because "" is what a refused command line is expected to give.
std::string RunProgram(const std::vector<std::string>& args,
                       const std::vector<std::string>& extraEnv = {}) {
    int fd = -1;
    const pid_t pid = Start(args, extraEnv, &fd);
    if (pid < 0) {
        return "<cannot start " + args[0] + ">";
    }
    std::string out = ReadUntil(fd, "", 20000);
    ::close(fd);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return out;
}

class Programs : public qvtest::TempDirTest {
  protected:
    void SetUp() override {
        bin_ = Env("QV_BINARY_DIR") + "/bin/";
        examples_ = Env("QV_SOURCE_DIR") + "/tools/camsim/examples/";
        // With QV_BINARY_DIR unset the path becomes "/bin/camsim", and the test stops here with a
        // hint.
        ASSERT_EQ(::access((bin_ + "camsim").c_str(), X_OK), 0) << "run through ctest";
        pid_ = Start({bin_ + "camsim", "--scenario", examples_ + "camera.json", "--log",
                      tmp_.Path("camsim.log")},
                     {}, &out_);
        ASSERT_GT(pid_, 0);
        const std::string first = ReadUntil(out_, "\n", 10000);
        const std::string prefix = "camsim: camera listening on 127.0.0.1:";
        // rfind with position 0 tries the start of the text only, so this is a "begins with"
        // check.
        ASSERT_EQ(first.rfind(prefix, 0), 0u) << first;
        // "...127.0.0.1:40123\n" gives "40123", kept as text because it goes into argument lists.
        port_ = first.substr(prefix.size(), first.find('\n') - prefix.size());
    }
    void TearDown() override {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            int status = 0;
            ::waitpid(pid_, &status, 0);
            // camsim has to handle SIGTERM and exit with 0: death by the signal itself makes
            // WIFEXITED false.
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a clean stop";
        }
        if (out_ >= 0) {
            ::close(out_);
        }
    }
    std::string bin_, examples_, port_;
    pid_t pid_ = -1;
    int out_ = -1;
};

TEST_F(Programs, CamreqThroughEachFamily) {
    const std::string right =
        RunProgram({bin_ + "camreq", "--password-file", examples_ + "camera.password", "GET",
                    "127.0.0.1", port_, "/NetSDK/System/deviceInfo"});
    EXPECT_EQ(right.rfind("result: 0\n", 0), 0u) << right;
    EXPECT_NE(right.find("\"serialNumber\":\"QVSIM0000000000000001\""), std::string::npos);

    const std::string wrong =
        RunProgram({bin_ + "camreq", "GET", "127.0.0.1", port_, "/NetSDK/System/deviceInfo"},
                   {"CAMREQ_PASSWORD=not-the-password"});
    EXPECT_EQ(wrong.rfind("result: 401\n", 0), 0u) << wrong;
    EXPECT_NE(wrong.find("] 0 = " + pl::U8(u8"HTTP返回码： 401") + "\r\n"), std::string::npos)
        << wrong;

    // Port 1 normally has no listener, so the request cannot be sent and no HTTP status exists to
    // report.
    const std::string device =
        RunProgram({bin_ + "camreq", "--family", "device", "GET", "127.0.0.1", "1", "/x"});
    EXPECT_EQ(device.rfind("result: -3\n", 0), 0u) << device;
    EXPECT_NE(device.find("IP:127.0.0.1, PORT:1, SendRequest Error = 12029"), std::string::npos);

    const std::string client = RunProgram({bin_ + "camreq", "--family", "client", "--password-file",
                                           examples_ + "camera.password", "POST", "127.0.0.1",
                                           port_, "UidMacApi/set_sn_mac.php", "UID=1&sn=2"});
    // This family reports the HTTP status itself, where the first run above reports success as 0.
    EXPECT_EQ(client.rfind("result: 200\n", 0), 0u) << client;

    // A password is never taken from the command line.
    EXPECT_EQ(RunProgram({bin_ + "camreq", "--password", "x", "GET", "h", "1", "/"}), "");

    ::kill(pid_, SIGTERM);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
    const std::string log = qvtest::ReadFile(tmp_.Path("camsim.log")).value_or("");
    EXPECT_NE(log.find("POST /UidMacApi/set_sn_mac.php HTTP/1.1"), std::string::npos) << log;
    EXPECT_NE(log.find("Authorization: Basic <"), std::string::npos);
    // Basic authorization carries the credentials merely Base64-encoded, so the encoded form is
    // searched for as well as the plain one.
    for (const std::string& secret : {std::string("camsim-demo"), Base64Encode("admin:camsim-demo"),
                                      std::string("not-the-password")}) {
        EXPECT_EQ(log.find(secret), std::string::npos);
        EXPECT_EQ(right.find(secret), std::string::npos);
        EXPECT_EQ(client.find(secret), std::string::npos);
    }
}

// Arguments camreq cannot trust stop it before any request: a port past
// 65535 (the families read it modulo 65536, so the camera's port plus 65536
// reached the camera), one that is no number, and an option whose value
// was left out (it took the next option: "--user --password-file F" sent F
// as the method, without the password).
TEST_F(Programs, CamreqRefusesBadPortsAndMissingValues) {
    const std::string password = examples_ + "camera.password";
    // A camera on port 40000 gives 105536 here, which is 40000 again modulo 65536.
    const std::string wrapped = std::to_string(std::stoi(port_) + 65536);
    const std::vector<std::vector<std::string>> cases = {
        {"GET", "127.0.0.1", wrapped, "/NetSDK/System/deviceInfo"},
        {"--family", "client", "GET", "127.0.0.1", wrapped, "/NetSDK/System/deviceInfo"},
        {"GET", "127.0.0.1", port_ + "x", "/NetSDK/System/deviceInfo"},
        {"GET", "127.0.0.1", "0", "/NetSDK/System/deviceInfo"},
        {"--user", "--password-file", password, "GET", "127.0.0.1", port_, "/x"},
        {"--family", "--user", "admin", "GET", "127.0.0.1", port_, "/x"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> argv = {bin_ + "camreq"};
        argv.insert(argv.end(), c.begin(), c.end());
        const qvtest::ProgramResult r = qvtest::RunProgram(argv);
        // Reads the first three arguments, so each case needs at least three.
        SCOPED_TRACE(c[0] + " " + c[1] + " " + c[2]);
        EXPECT_EQ(r.status, 2) << r.out << r.err;
        EXPECT_EQ(r.out, "");
        EXPECT_NE(r.err.find("usage:"), std::string::npos) << r.err;
    }
    ::kill(pid_, SIGTERM);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
    const std::string log = qvtest::ReadFile(tmp_.Path("camsim.log")).value_or("");
    // A logged request line ends in "HTTP/1.1", as the test above shows, so its absence means that
    // none of the cases reached the camera.
    EXPECT_EQ(log.find("HTTP/1.1"), std::string::npos) << log;
}

}  // namespace
