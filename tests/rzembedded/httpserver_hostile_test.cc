// The HTTP server as a hostile client tries it on 127.0.0.1: header names
// in another case and malformed head lines that once let a body be read as
// a second request, silent and trickling connections that once held every
// session, file lookups that told an unauthenticated client which files
// exist or followed links out of the folder, Digest answers replayed with
// another query, and query values decoded before they were split. Each row
// states what the client sees; the well-behaved form of each request is
// checked beside it, unchanged. Time bounds are shortened for the suite.
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "httpserver_fixture.h"
#include "rz/httpserver.h"
#include "rze_httpserver_seams.h"
#include "rze_spook_seams.h"
#include "rze_test_support.h"
#include "server_test_support.h"

namespace {

using rzetest::DigestValue;
using rzetest::HttpServerTest;
using rzetest::RawClient;
using namespace std::chrono_literals;

using rzetest::kPassword;

// Answers 200 with "user=<value>|role=<value or absent>" from the query
// pairs, and counts its calls.
int QueryHandler(void* user, RZ_Thread*, SockUDP*, HTTPSession* s) {
    static_cast<std::atomic<int>*>(user)->fetch_add(1);
    HTTPHeadField* request = s->request;
    std::string body = std::string("user=") + request->getQuery(request, "user", "(absent)") +
                       "|role=" + request->getQuery(request, "role", "(absent)");
    s->response = RZ_HTTPUtils_CreateHeadField(s->Alloctr, "HTTP", 1, 1);
    s->responseBody = s->Alloctr->memdup(s->Alloctr, body.data(), body.size());
    s->responseBodyLength = static_cast<uint32_t>(body.size());
    return 0;
}

class HttpHostileTest : public HttpServerTest {
  protected:
    void TearDown() override {
        HttpServerTest::TearDown();
        rze_spook_set_claim_msec(0);
        rze_httpserver_set_head_msec(0);
        rze_httpserver_set_body_msec(0);
    }
    int ModuleLevel() const override { return RZ_LOG_NONE; }

    // An open folder and the echo and query handlers.
    void ServeOpen(uint32_t sessions = 16) {
        ASSERT_NE(Create(), nullptr);
        ASSERT_EQ(server_->setRcPath(server_, www_.c_str(), RZ_HTTP_ACCESS_NA, nullptr), 0);
        ASSERT_EQ(server_->addCGI(server_, "/echo", RZ_HTTP_ACCESS_NA, nullptr, Echo, &calls_), 0);
        ASSERT_EQ(
            server_->addCGI(server_, "/query", RZ_HTTP_ACCESS_NA, nullptr, QueryHandler, &calls_),
            0);
        ASSERT_TRUE(Listen(sessions));
    }

    // Folder and handler behind the access mode, one user.
    void ServeGuarded(uint32_t access) {
        users_ = RZ_HTTPServer_CreateAccessUsers(RZ_MemAlloc_OS());
        ASSERT_EQ(users_->addUser(users_, "admin", kPassword), 0);
        ASSERT_NE(Create(), nullptr);
        ASSERT_EQ(server_->setRcPath(server_, www_.c_str(), access, users_), 0);
        ASSERT_EQ(server_->addCGI(server_, "/cgi-bin/status", access, users_, Echo, &calls_), 0);
        ASSERT_TRUE(Listen());
    }

    std::atomic<int> calls_{0};
};

// A request whose body is itself a request: the body must stay a body
// whatever case the length header is written in.
TEST_F(HttpHostileTest, SmuggledRequestInABodyGetsNoAnswerOfItsOwn) {
    ServeOpen();
    const std::string inner = "GET /echo HTTP/1.1\r\nConnection: keep-alive\r\n\r\n";
    const char* names[] = {"Content-Length", "content-length", "CONTENT-LENGTH", "cOnTeNt-LeNgTh"};
    for (const char* name : names) {
        SCOPED_TRACE(name);
        calls_ = 0;
        RawClient client(port_);
        ASSERT_TRUE(client.Send("POST /echo HTTP/1.1\r\nConnection: keep-alive\r\n" +
                                std::string(name) + ": " + std::to_string(inner.size()) +
                                "\r\n\r\n" + inner));
        auto answer = client.ReadAnswer();
        EXPECT_EQ(answer.status, 200);
        EXPECT_EQ(answer.body, "POST /echo|" + inner);
        EXPECT_EQ(answer.options["Connection"], "keep-alive");
        EXPECT_EQ(client.ReadAnswer(500ms).status, 0) << "a second answer";
        EXPECT_EQ(calls_.load(), 1);
    }
}

// Heads the server must refuse rather than act on a part of: each closes
// the connection after its answer, and what follows is never served.
TEST_F(HttpHostileTest, MalformedHeadsAreAnsweredAndClosed) {
    ServeOpen();
    const std::string next = "GET /echo HTTP/1.1\r\n\r\n";
    const struct {
        const char* name;
        std::string head;
        int status;
    } cases[] = {
        {"chunked in lower case", "transfer-encoding: chunked\r\n", 501},
        {"chunked in upper case", "TRANSFER-ENCODING: chunked\r\n", 501},
        {"length padded past the line limit", "Content-Length:" + std::string(1100, ' ') + "22\r\n",
         431},
        {"long line of another header", "X-Pad: " + std::string(1017, 'p') + "\r\n", 431},
        {"bare LF hiding a header", "X-A: 1\nTransfer-Encoding: chunked\r\n", 400},
        {"bare CR hiding a header", "X-A: 1\rContent-Length: 22\r\n", 400},
        {"tab before the colon", "Transfer-Encoding\t: chunked\r\n", 400},
        {"space before the colon", "Content-Length : 22\r\n", 400},
        {"line without a colon", "Content-Length 22\r\n", 400},
        {"folded continuation", "X-A: 1\r\n Content-Length: 22\r\n", 400},
        {"two lengths in two cases", "Content-Length: 22\r\ncontent-length: 0\r\n", 400},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        calls_ = 0;
        RawClient client(port_);
        ASSERT_TRUE(client.Send("POST /echo HTTP/1.1\r\nConnection: keep-alive\r\n" + c.head +
                                "\r\n" + next));
        auto answer = client.ReadAnswer();
        EXPECT_EQ(answer.status, c.status);
        EXPECT_EQ(answer.options["Connection"], "close");
        std::string more;
        EXPECT_TRUE(client.ClosedWithin(3s, &more));
        EXPECT_EQ(more, "");
        EXPECT_EQ(calls_.load(), 0);
    }
    // The longest line that is still allowed is served as before.
    RawClient client(port_);
    ASSERT_TRUE(
        client.Send("GET /x.txt HTTP/1.1\r\nX-Pad: " + std::string(1016, 'p') + "\r\n\r\n"));
    EXPECT_EQ(client.ReadAnswer().body, "top file");
}

// More silent clients than the server has sessions: the surplus waits in
// the accept queue, every silent one is closed after the claim time, and
// a real client that came after all of them is served within that time.
TEST_F(HttpHostileTest, SilentClientsCannotLockOutARealOne) {
    rze_spook_set_claim_msec(1500);
    ServeOpen(16);
    std::vector<std::unique_ptr<RawClient>> silent;
    for (int i = 0; i < 20; ++i) {
        silent.push_back(std::make_unique<RawClient>(port_));
    }
    ASSERT_TRUE(rzetest::WaitUntil([] { return rzetest::CountThreads("SPook2Session") == 16; }));
    auto start = std::chrono::steady_clock::now();
    RawClient real(port_);
    ASSERT_TRUE(real.Send("GET /x.txt HTTP/1.1\r\n\r\n"));
    auto answer = real.ReadAnswer(4000ms);
    EXPECT_EQ(answer.status, 200);
    EXPECT_EQ(answer.body, "top file");
    EXPECT_LT(rzetest::SecondsSince(start), 3.5);
    for (auto& client : silent) {
        EXPECT_TRUE(client->ClosedWithin(5s));
    }
}

// A trickle of bytes is progress, but it cannot stretch a head or a body
// beyond its time.
TEST_F(HttpHostileTest, TricklingClientsAreClosedAtTheBound) {
    rze_httpserver_set_head_msec(1000);
    rze_httpserver_set_body_msec(1000);
    ServeOpen();
    const struct {
        const char* name;
        std::string start;
        std::string trickle;
    } cases[] = {
        {"head", "", "GET /x.txt HTTP/1.1\r\nX-Slow: " + std::string(200, 's')},
        {"body", "POST /echo HTTP/1.1\r\nContent-Length: 300\r\n\r\n", std::string(300, 'b')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        calls_ = 0;
        RawClient client(port_);
        ASSERT_TRUE(client.Send("GET /x.txt HTTP/1.1\r\nConnection: keep-alive\r\n\r\n" + c.start));
        ASSERT_EQ(client.ReadAnswer().status, 200);
        std::atomic<bool> stop{false};
        std::thread sender([&] {
            for (size_t i = 0; i < c.trickle.size() && !stop; ++i) {
                if (!client.Send(c.trickle.substr(i, 1))) {
                    break;
                }
                std::this_thread::sleep_for(100ms);
            }
        });
        auto start = std::chrono::steady_clock::now();
        std::string more;
        bool closed = client.ClosedWithin(6s, &more);
        double took = rzetest::SecondsSince(start);
        stop = true;
        sender.join();
        EXPECT_TRUE(closed);
        EXPECT_LT(took, 4.0);
        EXPECT_EQ(more, "");
        EXPECT_EQ(calls_.load(), 0);
    }
}

// Without credentials every path of a guarded folder looks the same.
TEST_F(HttpHostileTest, UnauthenticatedClientsLearnNothingAboutFiles) {
    ServeGuarded(RZ_HTTP_ACCESS_BSC);
    const struct {
        const char* name;
        std::string args;
        std::string path;
        int status;
    } cases[] = {
        {"existing file", "", "/index.html", 401},
        {"missing file", "", "/nothere", 401},
        {"traversal", "--path-as-is", "/../secret.txt", 401},
        {"folder", "", "/sub/", 401},
        {"existing file, right user", "-u admin:" + std::string(kPassword), "/index.html", 200},
        {"missing file, right user", "-u admin:" + std::string(kPassword), "/nothere", 404},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto answer = Curl(c.args + " " + Url(c.path));
        EXPECT_EQ(answer.status, c.status);
        if (c.status == 401) {
            EXPECT_EQ(answer.options["WWW-Authenticate"], "Basic realm=\"nginx\"");
            EXPECT_EQ(answer.options["Content-Length"], "0");
        }
    }
}

// A Digest answer covers its whole request target, query included.
TEST_F(HttpHostileTest, DigestAnswerOpensOnlyTheTargetItNames) {
    ServeGuarded(RZ_HTTP_ACCESS_DGST);
    auto challenge = Curl(Url("/cgi-bin/status"));
    std::string text = challenge.options["WWW-Authenticate"];
    size_t at = text.find("nonce=\"");
    ASSERT_NE(at, std::string::npos) << text;
    std::string nonce = text.substr(at + 7, 24);
    std::string read = DigestValue("admin", kPassword, nonce, "GET", "/cgi-bin/status?action=read");
    const struct {
        const char* name;
        std::string authorization;
        std::string target;
        int status;
    } cases[] = {
        {"the captured request", read, "/cgi-bin/status?action=read", 200},
        {"replayed with another query", read, "/cgi-bin/status?action=reboot", 401},
        {"replayed without the query", read, "/cgi-bin/status", 401},
        {"replayed with an empty query", read, "/cgi-bin/status?", 401},
        {"answer for the bare path, query added",
         DigestValue("admin", kPassword, nonce, "GET", "/cgi-bin/status"),
         "/cgi-bin/status?action=reboot", 401},
        {"answer for the bare path",
         DigestValue("admin", kPassword, nonce, "GET", "/cgi-bin/status"), "/cgi-bin/status", 200},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        calls_ = 0;
        auto answer = Curl("-H 'Authorization: " + c.authorization + "' '" + Url(c.target) + "'");
        EXPECT_EQ(answer.status, c.status);
        EXPECT_EQ(calls_.load(), c.status == 200 ? 1 : 0);
    }
    // curl names the whole target itself.
    auto withCurl = Curl("--digest -u admin:" + std::string(kPassword) + " '" +
                         Url("/cgi-bin/status?action=read&x=%41") + "'");
    EXPECT_EQ(withCurl.status, 200);
}

// Links inside the folder keep working; links that lead out are 404.
TEST_F(HttpHostileTest, SymbolicLinksOutOfTheFolderAreNotFollowed) {
    ServeOpen();
    const std::string top = tmp_.path();
    ASSERT_EQ(symlink("../secret.txt", (www_ + "/out.txt").c_str()), 0);
    ASSERT_EQ(symlink((top + "/secret.txt").c_str(), (www_ + "/out-absolute.txt").c_str()), 0);
    ASSERT_EQ(symlink("..", (www_ + "/up").c_str()), 0);
    ASSERT_EQ(symlink("/", (www_ + "/root").c_str()), 0);
    ASSERT_EQ(symlink("x.txt", (www_ + "/in.txt").c_str()), 0);
    ASSERT_EQ(symlink("../x.txt", (www_ + "/sub/in-parent.txt").c_str()), 0);
    ASSERT_EQ(symlink((www_ + "/sub/a.txt").c_str(), (www_ + "/in-absolute.txt").c_str()), 0);
    ASSERT_EQ(symlink("sub", (www_ + "/subdir").c_str()), 0);
    const struct {
        const char* path;
        int status;
        const char* body;
    } cases[] = {
        {"/out.txt", 404, ""},
        {"/out-absolute.txt", 404, ""},
        {"/up/secret.txt", 404, ""},
        {"/root/etc/passwd", 404, ""},
        {"/in.txt", 200, "top file"},
        {"/sub/in-parent.txt", 200, "top file"},
        {"/in-absolute.txt", 200, "file a"},
        {"/subdir/a.txt", 200, "file a"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        auto answer = Raw("GET " + std::string(c.path) + " HTTP/1.1\r\n\r\n");
        EXPECT_EQ(answer.status, c.status);
        EXPECT_EQ(answer.body, c.body);
    }
}

// A walk through ".." is refused by the kernel now and again while files
// are renamed anywhere on the machine; the link must keep working.
TEST_F(HttpHostileTest, LinksThroughTheParentSurviveRenamesElsewhere) {
    ServeOpen();
    ASSERT_EQ(symlink("../x.txt", (www_ + "/sub/in-parent.txt").c_str()), 0);
    const std::string a = rzetest::WriteBelow(tmp_, "renamed-a", "");
    const std::string b = tmp_.path() + "/renamed-b";
    std::atomic<bool> stop{false};
    std::thread renamer([&] {
        while (!stop) {
            std::rename(a.c_str(), b.c_str());
            std::rename(b.c_str(), a.c_str());
        }
    });
    int missed = 0;
    for (int i = 0; i < 300; ++i) {
        auto answer = Raw("GET /sub/in-parent.txt HTTP/1.1\r\n\r\n");
        missed += answer.status != 200 || answer.body != "top file";
    }
    stop = true;
    renamer.join();
    EXPECT_EQ(missed, 0);
}

// Query values are split before they are decoded.
TEST_F(HttpHostileTest, EncodedSeparatorsStayInsideTheirValue) {
    ServeOpen();
    const struct {
        const char* query;
        const char* body;
    } cases[] = {
        {"user=bob%26role%3Dadmin", "user=bob&role=admin|role=(absent)"},
        {"user=bob&role=viewer", "user=bob|role=viewer"},
        {"user=a%2Bb+c&role=%41", "user=a+b c|role=A"},
        {"us%65r=x", "user=x|role=(absent)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.query);
        auto answer = Raw("GET /query?" + std::string(c.query) + " HTTP/1.1\r\n\r\n");
        EXPECT_EQ(answer.status, 200);
        EXPECT_EQ(answer.body, c.body);
    }
}

}  // namespace
