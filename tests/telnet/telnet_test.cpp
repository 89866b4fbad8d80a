// The telnet client against the camera-shell simulator and hostile peers,
// all on loopback, with limits of tenths of a second.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "common/logfile.h"
#include "common/netnsguard.h"
#include "common/telnetclient.h"
#include "pl/secrets.h"
#include "qvtest/files.h"
#include "qvtest/temp_dir_fixture.h"
#include "telnetsim/shell.h"

namespace {

// Three different values, so the shell's lines show which password was tried and in what order.
constexpr char kPw1[] = "Pw1aaaaa";
constexpr char kPw2[] = "Pw2bbbbb";
constexpr char kPw3[] = "Pw3ccccc";

TelnetLimits Quick() {
    TelnetLimits l;
    l.connectMs = 300;
    l.receiveWaitMs = 300;
    l.roundPauseMs = 10;
    l.loginMs = 2000;  // success paths end at once; only time-outs wait
    l.readIdWaitMs = 50;
    l.readIdMs = 2000;
    l.readSnConfMs = 2000;
    l.writeSnConfMs = 2000;
    return l;
}

// A peer that plays a fixed byte script and then holds or closes.
class RawPeer {
  public:
    // The socket is already listening when the constructor returns, so a client can connect before
    // the thread reaches accept(). The port is left at 0 for the kernel to choose and read back
    // with getsockname().
    RawPeer(std::string bytes, bool closeAfter) {
        fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in at{};
        at.sin_family = AF_INET;
        at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(fd_, reinterpret_cast<sockaddr*>(&at), sizeof at);
        listen(fd_, 1);
        socklen_t len = sizeof at;
        getsockname(fd_, reinterpret_cast<sockaddr*>(&at), &len);
        port_ = ntohs(at.sin_port);
        // `bytes` is captured by copy because the thread outlives the constructor's arguments. The
        // thread serves one connection, so each client needs a peer of its own.
        thread_ = std::thread([this, bytes, closeAfter] {
            const int c = accept(fd_, nullptr, nullptr);
            if (c < 0) {
                return;
            }
            // MSG_NOSIGNAL turns a write to a client that has already gone into an error;
            // otherwise SIGPIPE would end the whole test program.
            send(c, bytes.data(), bytes.size(), MSG_NOSIGNAL);
            if (!closeAfter) {
                char sink[256];
                // Reads and drops what the client sends, which keeps the connection open until the
                // client closes it.
                while (!done_ && recv(c, sink, sizeof sink, 0) > 0) {
                }
            }
            close(c);
        });
    }
    // shutdown() wakes a thread still waiting in accept(), and the descriptor is closed only after
    // the join, when the thread no longer uses it. A holding peer sits in recv() until its client
    // closes, so declare the client after the peer: it is then destroyed first and the join can
    // finish.
    ~RawPeer() {
        done_ = true;
        shutdown(fd_, SHUT_RDWR);
        if (thread_.joinable()) {
            thread_.join();
        }
        close(fd_);
    }
    int Port() const { return port_; }

  private:
    int fd_ = -1;
    int port_ = 0;
    std::atomic<bool> done_{false};
    std::thread thread_;
};

class TelnetTest : public qvtest::TempDirTest {
  protected:
    // Points the log and the secrets file into the test's own folder before any client exists. The
    // shell expects the first password, so a plain login succeeds at the first try.
    void SetUp() override {
        SetLogDir(tmp_.Path("logs"));
        pl::SetSecretsFilePath(tmp_.Path("station-secrets.ini"));
        WriteSecrets(std::string("TelnetRootPassword1=") + kPw1 + "\nTelnetRootPassword2=" + kPw2 +
                     "\nTelnetRootPassword3=" + kPw3 + "\n");
        script_.password = kPw1;
    }
    // The log check runs after each test of this fixture, so failed and cut-off logins are covered
    // as well as good ones.
    void TearDown() override {
        shell_.Stop();
        pl::SetSecretsFilePath("");
        // No password reaches a log.
        const std::string logs = qvtest::AllFilesBelow(tmp_.Path("logs"));
        for (const char* pw : {kPw1, kPw2, kPw3}) {
            EXPECT_EQ(logs.find(pw), std::string::npos) << pw;
        }
    }
    // Replaces the whole file: a key that is not in `body` is gone afterwards, which the
    // missing-password test relies on.
    void WriteSecrets(const std::string& body) {
        const std::string path = tmp_.Path("station-secrets.ini");
        ASSERT_TRUE(qvtest::WriteFile(path, "[Secrets]\n" + body));
        ::chmod(path.c_str(), 0600);
    }
    // Passes on script_ as it is now, so a test changes script_ before calling this.
    void StartShell() {
        shell_.SetScript(script_);
        ASSERT_EQ(shell_.Start(), 0);
    }
    std::string Logs() { return qvtest::AllFilesBelow(tmp_.Path("logs")); }

    telnetsim::Script script_;
    telnetsim::Shell shell_;
};

// Guards the two negotiation steps byte for byte: the cameras' telnetd
// only opens the shell after exactly these options.
TEST_F(TelnetTest, LoginNegotiatesThenLogsInAsRoot) {
    StartShell();
    CTelnetClient client("127.0.0.1", shell_.Port(), Quick());
    ASSERT_TRUE(client.IsConnected());
    EXPECT_EQ(client.Login(), 0);
    const unsigned char expected[] = {255, 251, 1,                                         // step 1
                                      255, 251, 31, 255, 250, 31, 0, 80, 0, 28, 255, 240,  // NAWS
                                      255, 253, 1,  255, 253, 3};
    const std::string received = shell_.Received();
    // Stops here on a short stream, because substr() throws when its start lies past the end.
    ASSERT_GE(received.size(), sizeof expected);
    EXPECT_EQ(received.substr(0, 3), std::string(reinterpret_cast<const char*>(expected), 3));
    // Step 1 is 3 bytes and step 2 is 12 + 6 = 18, so the user name starts at offset 21.
    EXPECT_EQ(received.substr(3, 18), std::string(reinterpret_cast<const char*>(expected) + 3, 18));
    // The explicit length 7 keeps the closing NUL, which the plain constructor would drop.
    EXPECT_EQ(received.substr(21, 7), std::string("root\r\n\0", 7));
    EXPECT_EQ(shell_.Lines(), (std::vector<std::string>{"root", kPw1}));
}

TEST_F(TelnetTest, LoginResults) {
    // Silence: the limit passes without the prompt.
    script_.silent = true;
    StartShell();
    TelnetLimits limits = Quick();
    // This login waits its limit out in full, so the limit is cut from 2000 to 200 ms.
    limits.loginMs = 200;
    CTelnetClient silent("127.0.0.1", shell_.Port(), limits);
    ASSERT_TRUE(silent.IsConnected());
    EXPECT_EQ(silent.Login(), 1);

    // Nobody listens: not connected.
    const int port = shell_.Port();
    // The port was read while the shell ran; after the stop nothing listens there and the
    // connection is refused.
    shell_.Stop();
    CTelnetClient refused("127.0.0.1", port, limits);
    EXPECT_FALSE(refused.IsConnected());
    EXPECT_EQ(refused.Login(), -1);
    std::string id;
    EXPECT_EQ(refused.ReadDeviceId(id), -1);
    EXPECT_EQ(refused.WriteSnConf("SN1"), -1);

    // A peer that closes after its greeting.
    RawPeer closing(std::string("\xff\xfd\x18\xff\xfd\x1f\xff\xfd\x27\xff\xfb\x01", 12), true);
    CTelnetClient lost("127.0.0.1", closing.Port(), limits);
    // A lost connection gives -1, unlike the 1 of a time-out on an open one.
    EXPECT_EQ(lost.Login(), -1);
    EXPECT_FALSE(lost.IsConnected());
}

TEST_F(TelnetTest, MissingPasswordIsNamedAndNothingIsSent) {
    StartShell();
    // Leaves only the first password. Nothing may be sent even so, which shows that all three are
    // looked up before the login starts and not when each is needed.
    WriteSecrets(std::string("TelnetRootPassword1=") + kPw1 + "\n");
    CTelnetClient client("127.0.0.1", shell_.Port(), Quick());
    std::string id;
    EXPECT_EQ(client.ReadDeviceId(id), -1);
    EXPECT_NE(Logs().find("TelnetRootPassword2"), std::string::npos);
    EXPECT_TRUE(shell_.Received().empty());
}

// The shell's password is the third: the client rotates after each "Login
// incorrect", then reads the ID and leaves.
TEST_F(TelnetTest, ReadDeviceIdRotatesThePasswords) {
    script_.password = kPw3;
    script_.deviceId = "VRN12345678901";
    StartShell();
    CTelnetClient client("127.0.0.1", shell_.Port(), Quick());
    std::string id;
    // Success is 1 here, while Login() reports it as 0.
    EXPECT_EQ(client.ReadDeviceId(id), 1);
    EXPECT_EQ(id, "VRN12345678901");
    // Three pairs of name and password, the query and "exit" make 8 lines. The last one may reach
    // the shell after the call has returned, hence the wait.
    ASSERT_TRUE(shell_.WaitForLines(8, 2000));
    EXPECT_EQ(shell_.Lines(), (std::vector<std::string>{"root", kPw1, "root", kPw2, "root", kPw3,
                                                        "READ_INFO", "exit"}));
}

TEST_F(TelnetTest, ReadDeviceIdTimeOutsTellWhereTheyStopped) {
    TelnetLimits limits = Quick();
    limits.readIdMs = 250;
    // Stuck before the login question: 2.
    script_.silent = true;
    StartShell();
    {
        CTelnetClient client("127.0.0.1", shell_.Port(), limits);
        std::string id = "old";
        EXPECT_EQ(client.ReadDeviceId(id), 2);
        // The old value must be cleared on failure, or a caller could take it for this camera's
        // ID.
        EXPECT_TRUE(id.empty());
    }
    shell_.Stop();
    // The password was taken and never answered: 4.
    telnetsim::Shell mute;
    // Must be reset, or this shell would also stop before the login question and the result would
    // be 2 again.
    script_.silent = false;
    script_.silentAfterLogin = true;
    mute.SetScript(script_);
    ASSERT_EQ(mute.Start(), 0);
    CTelnetClient client("127.0.0.1", mute.Port(), limits);
    std::string id;
    EXPECT_EQ(client.ReadDeviceId(id), 4);
}

TEST_F(TelnetTest, SnConfReadAndWrite) {
    script_.snConf = "SN000000000042";
    StartShell();
    CTelnetClient client("127.0.0.1", shell_.Port(), Quick());
    ASSERT_EQ(client.Login(), 0);
    std::string serial;
    // The result is the length of the serial number: "SN" and 12 digits make 14.
    EXPECT_EQ(client.ReadSnConf(serial), 14);
    EXPECT_EQ(serial, "SN000000000042");

    // A number that would change the command line is refused unsent. The
    // NUL that ends the client's last line may still be on its way.
    for (int waited = 0; waited < 5000 && shell_.Received().back() != '\0'; ++waited) {
        usleep(1000);
    }
    ASSERT_EQ(shell_.Received().back(), '\0');
    // Taken only once the last NUL is in; a late byte would otherwise look like something sent by
    // a refused write.
    const size_t before = shell_.Received().size();
    // Covers a command separator, an empty number, a space, a command substitution and a line
    // break.
    for (const char* bad : {"ab;rm", "", "a b", "ab$(x)", "ab\r\nrm"}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(client.WriteSnConf(bad), -1);
    }
    EXPECT_EQ(client.WriteSnConf(nullptr), -1);
    EXPECT_EQ(shell_.Received().size(), before);

    EXPECT_EQ(client.WriteSnConf("VRN1234567890123"), 0);
    // The number passed has 16 characters, "VRN" and 13 digits; the file keeps "VRN" and 11
    // digits.
    EXPECT_EQ(shell_.SnConf(), "VRN12345678901") << "the first 14 bytes";
    EXPECT_EQ(shell_.OverwriteAnswers(), 1);
    // The answer's closing NUL may still be on its way to the shell.
    EXPECT_TRUE(shell_.WaitForReceived(before + 256u + 4u, 5000));
    // The 4 bytes are y with its CR, LF and NUL, so exactly 260 bytes may arrive, and the refused
    // numbers add none.
    EXPECT_EQ(shell_.Received().size() - before, 256u + 4u) << "the whole line buffer, then y";
    EXPECT_EQ(client.ReadSnConf(serial), 14);
    EXPECT_EQ(serial, "VRN12345678901");
}

// A peer that closes right after its last bytes: they still arrive, and
// the client knows itself disconnected at once.
TEST_F(TelnetTest, CloseAfterDataLeavesTheClientDisconnected) {
    RawPeer peer("bye", true);
    CTelnetClient client("127.0.0.1", peer.Port(), Quick());
    ASSERT_TRUE(client.IsConnected());
    std::string got;
    char buffer[64];
    int n = 0;
    // The loop would also end on 0, so the check below makes sure that it was the lost connection,
    // -1, that ended it.
    while ((n = client.Receive(buffer, sizeof buffer)) > 0) {
        got.append(buffer, static_cast<size_t>(n));
    }
    EXPECT_EQ(n, -1);
    EXPECT_EQ(got, "bye");
    EXPECT_FALSE(client.IsConnected());
    EXPECT_EQ(client.Receive(buffer, sizeof buffer), -1);
    std::string serial = "old";
    // On a lost connection reading reports 0 characters, while writing reports -1.
    EXPECT_EQ(client.ReadSnConf(serial), 0);
    EXPECT_EQ(client.WriteSnConf("SN1"), -1);
}

// A camera without the file answers with cat's error line: no serial
// number, not the first 14 characters of the message.
TEST_F(TelnetTest, SnConfReadOfAMissingFileGivesNothing) {
    for (const char* error : {"cat: can't open 'etc/jffs2/sn.conf': No such file or directory",
                              "cat: etc/jffs2/sn.conf: No such file or directory"}) {
        SCOPED_TRACE(error);
        // The script plays the command's echo, the error line and the prompt without a login. The
        // peer then holds the connection, so the empty result comes from the text and not from a
        // close.
        RawPeer peer(std::string("cat etc/jffs2/sn.conf\r\n") + error + "\r\n[root@anyka /]$ ",
                     false);
        CTelnetClient client("127.0.0.1", peer.Port(), Quick());
        std::string serial = "old";
        EXPECT_EQ(client.ReadSnConf(serial), 0);
        EXPECT_EQ(serial, "");
    }
}

TEST_F(TelnetTest, SlowPiecesStillMatch) {
    // Each byte is sent on its own, 1 ms apart, so a prompt can be split across reads at any point
    // and has to be matched over the joined text.
    script_.minPiece = 1;
    script_.maxPiece = 1;
    script_.pieceDelayMs = 1;
    StartShell();
    CTelnetClient client("127.0.0.1", shell_.Port(), Quick());
    std::string id;
    EXPECT_EQ(client.ReadDeviceId(id), 1);
    EXPECT_EQ(id, script_.deviceId);
}

// Peers that answer wrongly: every call ends within its limit with its
// documented result, and nothing crashes.
TEST_F(TelnetTest, HostilePeers) {
    const std::string greeting("\xff\xfd\x18\xff\xfd\x1f\xff\xfd\x27\xff\xfb\x01", 12);
    const struct {
        const char* name;
        std::string bytes;
        bool closeAfter;
        // Expected to be -1 where the peer closes and 1 where it stays open without completing the
        // login.
        int login;  // Login's result
    } cases[] = {
        {"closes at once", "", true, -1},
        {"short greeting then silence", "\xff\xfd", false, 1},
        {"garbage without a question", greeting + std::string(100000, 'x'), false, 1},
        {"question then close", greeting + "login: ", true, -1},
        {"prompt without password question", greeting + "login: [root@anyka /]$ ", false, 1},
        {"telnet commands only", std::string(3000, '\xff'), false, 1},
    };
    TelnetLimits limits = Quick();
    limits.loginMs = 200;
    limits.readIdMs = 200;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RawPeer peer(c.bytes, c.closeAfter);
        CTelnetClient client("127.0.0.1", peer.Port(), limits);
        ASSERT_TRUE(client.IsConnected());
        EXPECT_EQ(client.Login(), c.login);
        // A second peer with the same script, as the first has used up its one connection.
        RawPeer again(c.bytes, c.closeAfter);
        CTelnetClient second("127.0.0.1", again.Port(), limits);
        std::string id;
        const int rc = second.ReadDeviceId(id);
        // The scripts stop the client at different steps, so a lost connection and both kinds of
        // time-out are accepted; 1 would mean an ID was found where none was sent.
        EXPECT_TRUE(rc == -1 || rc == 2 || rc == 4) << rc;
    }
    // A Device ID line that is cut short.
    RawPeer cut(greeting + "login: Password: Welcome\r\nDevice ID: AB12\r\n", false);
    script_.password = kPw1;
    CTelnetClient client("127.0.0.1", cut.Port(), limits);
    std::string id;
    // The script arrives whatever the client sends. An ID shorter than the usual 14 characters is
    // returned as it stands.
    EXPECT_EQ(client.ReadDeviceId(id), 1);
    EXPECT_EQ(id, "AB12");
}

TEST_F(TelnetTest, OtherAddressesAreRefusedInTests) {
    // Fatal on purpose: without the guard the next lines would try to reach a real address.
    ASSERT_TRUE(NetNamespaceGuardOn());
    const int before = NetNamespaceGuardRefusals();
    CTelnetClient client("192.168.1.10", 23, Quick());
    EXPECT_FALSE(client.IsConnected());
    // Exactly one more refusal shows that the client made a single attempt and did not retry.
    EXPECT_EQ(NetNamespaceGuardRefusals(), before + 1);
    EXPECT_NE(Logs().find("telnet connect to 192.168.1.10 refused"), std::string::npos);
    // Text that is no address has to leave the client disconnected, just like a refused one.
    CTelnetClient bad("not an address", 23, Quick());
    EXPECT_FALSE(bad.IsConnected());
}

}  // namespace
