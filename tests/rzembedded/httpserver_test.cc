// The embedded HTTP server driven by Debian's curl, libcurl and raw
// loopback clients: CGI lookup, the resource folder (traversal included),
// answers the server makes itself, keep-alive, a shared acceptor.
#include <curl/curl.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <vector>

#include "httpserver_fixture.h"
#include "rz/httpserver.h"
#include "rz/memalloc.h"
#include "rz/spook.h"
#include "rze_httpserver_seams.h"
#include "rze_socket.h"
#include "rze_test_support.h"
#include "server_test_support.h"

namespace {

using rzetest::Expect;
using rzetest::HttpServerTest;
using rzetest::LogCapture;
using rzetest::RawClient;
using namespace std::chrono_literals;

// Misuse is reported by return value and, for the checks looked up here, by a log line. The cases
// run from an object with nothing set up to one that is listening, so -1 covers bad arguments as
// well as calls made in the wrong state.
TEST_F(HttpServerTest, ObjectAndArgumentChecks) {
    LogCapture& log = Log();
    log.Clear();
    // The arena lives in this static block, so it needs no release of its own. A server created on
    // it works but logs a recommendation for a thread-safe allocator, and the log check relies on
    // that.
    alignas(16) static unsigned char memory[65536];
    RZ_Alloc* arena = RZ_Alloc_Create(memory, sizeof memory);
    HTTPServer* onArena = RZ_HTTPServer_Create(arena, nullptr);
    ASSERT_NE(onArena, nullptr);
    EXPECT_TRUE(log.Has("HTTPServer: Thread-Safe Memory Allocator for Server Recommended."));
    // Free takes the address of the pointer and sets it to null, as the next line checks, so the
    // caller is not left with a dangling object.
    EXPECT_EQ(RZ_HTTPServer_Free(&onArena), 0);
    EXPECT_EQ(onArena, nullptr);

    ASSERT_NE(Create(), nullptr);
    EXPECT_STREQ(server_->typeName(server_), "HTTPServer");
    EXPECT_EQ(server_->threadsafe(server_), 0);
    // Cleared so that the messages looked up below can only come from the calls that follow.
    log.Clear();
    EXPECT_EQ(server_->setRcPath(server_, nullptr, RZ_HTTP_ACCESS_NA, nullptr), -1);
    // An empty path passes the null check and is stopped by the length check, which is why two
    // different messages are expected below.
    EXPECT_EQ(server_->setRcPath(server_, "", RZ_HTTP_ACCESS_NA, nullptr), -1);
    // The logged condition carries NULL in its expanded form, ((void *)0), so the expected text
    // has to spell it that way too.
    EXPECT_TRUE(log.Has(Expect("HTTPServer_setRcPath", "(((void *)0)) != path")));
    EXPECT_TRUE(log.Has(Expect("HTTPServer_setRcPath", "strlen(path) > 0")));
    // A directory that does not fit is refused, not cut to another one.
    EXPECT_EQ(server_->setRcPath(server_, ("/" + std::string(200, 'd')).c_str(), RZ_HTTP_ACCESS_NA,
                                 nullptr),
              -1);
    EXPECT_EQ(server_->addCGI(server_, nullptr, RZ_HTTP_ACCESS_NA, nullptr, Echo, nullptr), -1);
    EXPECT_EQ(server_->addCGI(server_, "/a", RZ_HTTP_ACCESS_NA, nullptr, nullptr, nullptr), -1);
    EXPECT_TRUE(log.Has(Expect("HTTPServer_addCGI", "(((void *)0)) != uri")));
    EXPECT_TRUE(log.Has(Expect("HTTPServer_addCGI", "(((void *)0)) != OnCGI")));
    EXPECT_EQ(server_->dropCGI(server_, nullptr), -1);
    // Nothing has been listened on or attached yet, so there is nothing to undo: both calls report
    // -1 instead of passing silently.
    EXPECT_EQ(server_->unlisten(server_), -1);
    EXPECT_EQ(server_->detachSPook(server_), -1);
    EXPECT_EQ(server_->attachSPook(server_, nullptr, "x"), -1);
    EXPECT_TRUE(log.Has(Expect("HTTPServer_attachSPook", "(((void *)0)) != SPook")));

    ASSERT_TRUE(Listen());
    log.Clear();
    // A server holds one listener of its own. A second listen is refused even though it names the
    // same port, and the first one stays in place.
    EXPECT_EQ(server_->listen(server_, port_, 16), -1);
    EXPECT_TRUE(log.Has("HTTPServer: Individual Listener has been Setup."));
    EXPECT_EQ(RZ_HTTPServer_Date(7, 42), 42u);

    log.Clear();
    // Free has two null cases, a null address and an address that holds a null pointer. Each has
    // its own check and its own log line.
    EXPECT_EQ(RZ_HTTPServer_Free(nullptr), -1);
    HTTPServer* none = nullptr;
    EXPECT_EQ(RZ_HTTPServer_Free(&none), -1);
    EXPECT_TRUE(log.Has(Expect("RZ_HTTPServer_Free", "(((void *)0)) != HTTPServer_r")));
    EXPECT_TRUE(log.Has(Expect("RZ_HTTPServer_Free", "(((void *)0)) != HTTPServer_r[0]")));
}

// Registration, removal and requests all have to arrive at the same key, whatever the case,
// doubled slashes or trailing slash. The whole path must match: a shorter or a longer one is 404.
TEST_F(HttpServerTest, CgiLookupUsesTheNormalisedUpperCasedPath) {
    ASSERT_NE(Create(), nullptr);
    std::atomic<int> calls{0};
    // Registered in mixed case with a trailing slash, while the requests below use neither or
    // both. "/CGI-BIN//Status/" and "/cgi-bin/status" must find this one handler.
    ASSERT_EQ(
        server_->addCGI(server_, "/cgi-bin/Status/", RZ_HTTP_ACCESS_NA, nullptr, Echo, &calls), 0);
    ASSERT_EQ(server_->addCGI(server_, "/gone", RZ_HTTP_ACCESS_NA, nullptr, Echo, &calls), 0);
    // Dropped under another spelling than it was added with, so the later 404 for "/gone" shows
    // that removal normalises the path as well.
    ASSERT_EQ(server_->dropCGI(server_, "/GONE/"), 0);
    ASSERT_TRUE(Listen());
    const struct {
        const char* path;
        int status;
    } cases[] = {
        {"/cgi-bin/status", 200}, {"/CGI-BIN//Status/", 200},    {"/cgi-bin/status?x=1", 200},
        {"/cgi-bin/statu", 404},  {"/cgi-bin/status/more", 404}, {"/gone", 404},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        auto answer = Raw(std::string("GET ") + c.path + " HTTP/1.1\r\nHost: x\r\n\r\n");
        EXPECT_EQ(answer.status, c.status);
        if (c.status == 200) {
            EXPECT_EQ(answer.body.substr(0, answer.body.find(' ')), "GET");
            EXPECT_EQ(answer.options["Content-Length"], std::to_string(answer.body.size()));
        }
    }
    // Three rows expect 200 and each runs the handler once. The query in "?x=1" is no part of the
    // lookup, and the 404 rows never reach a handler.
    EXPECT_EQ(calls.load(), 3);
    // With -d curl sends a POST. The handler sees the path as the client wrote it,
    // "/cgi-bin/STATUS", since normalising serves the lookup alone.
    auto viaCurl = Curl("-d 'hello' " + Url("/cgi-bin/STATUS"));
    EXPECT_EQ(viaCurl.status, 200);
    EXPECT_EQ(viaCurl.body, "POST /cgi-bin/STATUS|hello");
}

// Dot segments are resolved inside the folder: a ".." at the top is dropped, so "/../../x.txt"
// becomes "/x.txt", and "/../secret.txt" is looked for as "secret.txt" under the folder, where it
// is missing. Backslashes count as separators, and folders themselves are answered 404.
TEST_F(HttpServerTest, FilesComeFromTheFolderOnly) {
    ASSERT_NE(Create(), nullptr);
    // The trailing slash is given on purpose: it is kept and joined with the slash of the request
    // path, which is why the log lines below show "//" before the file name.
    ASSERT_EQ(server_->setRcPath(server_, (www_ + "/").c_str(), RZ_HTTP_ACCESS_NA, nullptr), 0);
    ASSERT_TRUE(Listen());
    LogCapture& log = Log();
    log.Clear();
    const struct {
        std::string path;
        int status;
        const char* body;
    } cases[] = {
        {"/x.txt", 200, "top file"},
        {"/../../x.txt", 200, "top file"},
        {"/sub/../x.txt", 200, "top file"},
        {"/sub/./a.txt", 200, "file a"},
        {"/sub\\a.txt", 200, "file a"},
        {"/../secret.txt", 404, ""},
        {"/sub/../../secret.txt", 404, ""},
        {"/..%2fsecret.txt", 404, ""},
        {"/sub", 404, ""},
        {"/", 404, ""},
        {"/missing.txt", 404, ""},
        {"/" + std::string(300, 'n'), 404, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        auto answer = Raw("GET " + c.path + " HTTP/1.1\r\n\r\n");
        EXPECT_EQ(answer.status, c.status);
        EXPECT_EQ(answer.body, c.body);
        // The Server field is expected on the 404 answers as well as on the 200 ones.
        EXPECT_EQ(answer.options["Server"], "nginx");
    }
    // The traversal attempt looks for the top file, under the folder.
    EXPECT_TRUE(log.Has("Print File( Path = " + www_ + "//x.txt)."));
    EXPECT_TRUE(log.Has("File( Path = " + www_ + "//secret.txt) NOT Found."));
    auto html = Curl(Url("/index.html"));
    EXPECT_EQ(html.status, 200);
    EXPECT_EQ(html.options["Content-Type"], "text/html");
    EXPECT_EQ(html.body, "<p>index</p>");
}

// An empty file must not be mistaken for a missing one or for a failed read. The length of 0 has
// to be announced, and curl's exit code 0 shows that it saw a complete answer.
TEST_F(HttpServerTest, EmptyFileAnswers200WithLengthZero) {
    ASSERT_NE(Create(), nullptr);
    ASSERT_EQ(server_->setRcPath(server_, www_.c_str(), RZ_HTTP_ACCESS_NA, nullptr), 0);
    ASSERT_TRUE(Listen());
    auto answer = Curl(Url("/empty.txt"));
    EXPECT_EQ(answer.exitCode, 0);
    EXPECT_EQ(answer.status, 200);
    EXPECT_EQ(answer.options["Content-Length"], "0");
    EXPECT_EQ(answer.body, "");
}

// Without setRcPath there is no folder to search, so any path without a handler ends as 404 and
// not as an error of the server.
TEST_F(HttpServerTest, NoFolderAnswers404) {
    ASSERT_NE(Create(), nullptr);
    ASSERT_TRUE(Listen());
    EXPECT_EQ(Curl(Url("/x.txt")).status, 404);
}

// The server never writes: any method but GET on an existing file is
// 405, whether the folder is marked read-only or not.
TEST_F(HttpServerTest, OtherMethodsOnAFileAre405) {
    for (uint32_t readOnly : {1u, 0u}) {
        SCOPED_TRACE(readOnly);
        // The second option is the read-only mark. It changes the log line checked at the end of
        // the round but not the status the client gets.
        HTTPServerOptions options{1048576, readOnly};
        ASSERT_NE(Create(&options), nullptr);
        ASSERT_EQ(server_->setRcPath(server_, www_.c_str(), RZ_HTTP_ACCESS_NA, nullptr), 0);
        ASSERT_TRUE(Listen());
        LogCapture& log = Log();
        log.Clear();
        // For curl, -d alone means POST and -I means HEAD, so HEAD is refused like the writing
        // methods, and the Allow field names GET as the one way in.
        for (const char* method : {"-d data", "-X PUT -d data", "-X DELETE", "-I"}) {
            SCOPED_TRACE(method);
            auto answer = Curl(std::string(method) + " " + Url("/x.txt"));
            EXPECT_EQ(answer.status, 405);
            EXPECT_EQ(answer.options["Allow"], "GET");
        }
        EXPECT_EQ(log.Has("Resource Directory Readonly."), readOnly == 1);
        // The mark is fixed when the server is created, so the next round needs a new server, and
        // this one has to go first.
        RZ_HTTPServer_Free(&server_);
    }
}

// The file exists, so the version alone decides. Both 1.2 and 0.9 are refused, which shows that
// the minor number counts too and that older is no better than newer.
TEST_F(HttpServerTest, UnsupportedVersionsAre505) {
    ASSERT_NE(Create(), nullptr);
    ASSERT_EQ(server_->setRcPath(server_, www_.c_str(), RZ_HTTP_ACCESS_NA, nullptr), 0);
    ASSERT_TRUE(Listen());
    LogCapture& log = Log();
    log.Clear();
    for (const char* version : {"2.0", "1.2", "0.9"}) {
        SCOPED_TRACE(version);
        auto answer = Raw(std::string("GET /x.txt HTTP/") + version + "\r\n\r\n");
        EXPECT_EQ(answer.status, 505);
        EXPECT_EQ(answer.body, "");
    }
    EXPECT_TRUE(log.Has("Request( Version = 2.0 ) NOT Support."));
}

// libcurl keeps a connection only when the server says so.
struct Transfer {
    std::string headers;
    std::string body;
    // The starting values mean failure: a transfer that does not succeed keeps -1 here, which
    // cannot be confused with 0, the count for a reused connection.
    long connects = -1;
    long code = 0;
};

// Has the shape libcurl wants for its write and header callbacks, and so serves both. It must
// return the full byte count, because libcurl aborts the transfer on any other number.
size_t Collect(char* data, size_t size, size_t count, void* out) {
    static_cast<std::string*>(out)->append(data, size * count);
    return size * count;
}

// Runs one GET on a handle the caller keeps. The connection pool belongs to the handle, so two
// calls with the same one show whether the server let the connection live. Every option that
// differs between calls is set again each time, including a null header list, which removes the
// previous one.
Transfer Fetch(CURL* curl, const std::string& url, long version, bool keepAlive) {
    Transfer t;
    curl_slist* headers =
        keepAlive ? curl_slist_append(nullptr, "Connection: keep-alive") : nullptr;
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_HTTP_VERSION, version);
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, Collect);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &t.headers);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, Collect);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &t.body);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, 10L);
    if (curl_easy_perform(curl) == CURLE_OK) {
        // Counts the connections this transfer had to open: 1 for a new one, 0 when it went over
        // the one left from the call before.
        curl_easy_getinfo(curl, CURLINFO_NUM_CONNECTS, &t.connects);
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &t.code);
    }
    // libcurl does not copy the header list, so it has to outlive the transfer and can be freed
    // only here.
    curl_slist_free_all(headers);
    return t;
}

// Asking is not enough under 1.0, and 1.1 alone is not enough without the option. For the three
// closing rows the second request opens a connection of its own; for the last one it opens none.
TEST_F(HttpServerTest, KeepAliveHoldsOnlyForHttp11WithTheOption) {
    ASSERT_NE(Create(), nullptr);
    ASSERT_EQ(server_->setRcPath(server_, www_.c_str(), RZ_HTTP_ACCESS_NA, nullptr), 0);
    ASSERT_TRUE(Listen());
    const struct {
        const char* name;
        long version;
        bool keepAlive;
        const char* connection;
        bool reused;
    } cases[] = {
        {"1.0", CURL_HTTP_VERSION_1_0, false, "Connection: close", false},
        {"1.0 asking", CURL_HTTP_VERSION_1_0, true, "Connection: close", false},
        {"1.1 plain", CURL_HTTP_VERSION_1_1, false, "Connection: close", false},
        {"1.1 asking", CURL_HTTP_VERSION_1_1, true, "Connection: keep-alive", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh handle per row starts with an empty pool, so no connection of an earlier row can
        // be counted as reuse.
        CURL* curl = curl_easy_init();
        Transfer first = Fetch(curl, Url("/x.txt"), c.version, c.keepAlive);
        Transfer second = Fetch(curl, Url("/sub/a.txt"), c.version, c.keepAlive);
        curl_easy_cleanup(curl);
        EXPECT_EQ(first.code, 200);
        EXPECT_EQ(first.body, "top file");
        EXPECT_EQ(second.body, "file a");
        // The line end is part of the search, so the value has to stop there and a longer one
        // would not match.
        EXPECT_NE(first.headers.find(std::string(c.connection) + "\r\n"), std::string::npos);
        EXPECT_EQ(first.headers.find("Keep-Alive: timeout=15, max=60\r\n") != std::string::npos,
                  c.reused);
        EXPECT_EQ(second.connects, c.reused ? 0 : 1);
    }
}

TEST_F(HttpServerTest, PipelinedRequestsOnOneConnectionAreAnsweredInOrder) {
    ASSERT_NE(Create(), nullptr);
    std::atomic<int> calls{0};
    ASSERT_EQ(server_->addCGI(server_, "/echo", RZ_HTTP_ACCESS_NA, nullptr, Echo, &calls), 0);
    ASSERT_TRUE(Listen());
    RawClient client(port_);
    // All three requests leave in one send, so the server may read past the end of the first. The
    // lengths 5 and 6 are what separates "first" and "second" from the request behind them; bytes
    // already read must be kept for the next round.
    ASSERT_TRUE(client.Send(
        "POST /echo HTTP/1.1\r\nConnection: keep-alive\r\nContent-Length: 5\r\n\r\nfirst"
        "POST /echo HTTP/1.1\r\nConnection: keep-alive\r\nContent-Length: 6\r\n\r\nsecond"
        "GET /echo HTTP/1.1\r\nConnection: close\r\n\r\n"));
    EXPECT_EQ(client.ReadAnswer().body, "POST /echo|first");
    EXPECT_EQ(client.ReadAnswer().body, "POST /echo|second");
    // The last request asks for a close, so its answer says so and the connection ends, although
    // the two before it kept it open.
    auto last = client.ReadAnswer();
    EXPECT_EQ(last.body, "GET /echo|");
    EXPECT_EQ(last.options["Connection"], "close");
    EXPECT_TRUE(client.ClosedWithin(5s));
}

// What the server adds to a handler's answer, and what it does when a
// handler built none.
TEST_F(HttpServerTest, HandlerAnswersAreCompleted) {
    ASSERT_NE(Create(), nullptr);
    // Static because the handlers below are static members of a local struct, which cannot use an
    // automatic variable of the enclosing function. It is assigned separately so that it takes
    // this run's folder.
    static std::string filePath;
    filePath = www_ + "/sub/a.txt";
    struct Handlers {
        // Returns success but leaves the response null. The server then makes the answer itself:
        // 500 with length 0.
        static int Nothing(void*, RZ_Thread*, SockUDP*, HTTPSession*) { return 0; }
        // Supplies a head and the name of a file but no length. The server adds the file's content
        // and its Content-Length, 6 for "file a".
        static int File(void*, RZ_Thread*, SockUDP*, HTTPSession* s) {
            s->response = RZ_HTTPUtils_CreateHeadField(s->Alloctr, "HTTP", 1, 1);
            std::snprintf(s->filePath, sizeof s->filePath, "%s", filePath.c_str());
            return 0;
        }
        // The value carries a line break followed by a second field. The client must get a 500 and
        // no Set-Cookie field, so the text after the break never becomes a header.
        static int BadHead(void*, RZ_Thread*, SockUDP*, HTTPSession* s) {
            s->response = RZ_HTTPUtils_CreateHeadField(s->Alloctr, "HTTP", 1, 1);
            s->response->addOption(s->response, 1, "X-Inject", "%s", "a\r\nSet-Cookie: x=1");
            return 0;
        }
        static int NoContent(void*, RZ_Thread*, SockUDP*, HTTPSession* s) {
            s->response = RZ_HTTPUtils_CreateHeadField(s->Alloctr, "HTTP", 1, 1);
            s->response->setResponse(s->response, 204, nullptr);
            return 0;
        }
        // A body, or a file, under no head or under one that allows none.
        static void LeaveBody(HTTPSession* s) {
            // The body comes from the session's allocator and its length is set apart from it: 9
            // bytes, without the terminating zero.
            static const char kLeft[] = "left over";
            s->responseBody = s->Alloctr->alloc(s->Alloctr, sizeof kLeft - 1);
            std::memcpy(s->responseBody, kLeft, sizeof kLeft - 1);
            s->responseBodyLength = sizeof kLeft - 1;
        }
        static int BodyNoHead(void*, RZ_Thread*, SockUDP*, HTTPSession* s) {
            LeaveBody(s);
            return 0;
        }
        static int FileNoHead(void*, RZ_Thread*, SockUDP*, HTTPSession* s) {
            std::snprintf(s->filePath, sizeof s->filePath, "%s", filePath.c_str());
            return 0;
        }
        // Combines a 204 head, which allows no body, with a body left in the session. The status
        // must survive and the body must not be sent.
        static int NoContentBody(void* user, RZ_Thread* t, SockUDP* sock, HTTPSession* s) {
            LeaveBody(s);
            return NoContent(user, t, sock, s);
        }
    };
    ASSERT_EQ(server_->addCGI(server_, "/nothing", RZ_HTTP_ACCESS_NA, nullptr, Handlers::Nothing,
                              nullptr),
              0);
    ASSERT_EQ(
        server_->addCGI(server_, "/file", RZ_HTTP_ACCESS_NA, nullptr, Handlers::File, nullptr), 0);
    ASSERT_EQ(
        server_->addCGI(server_, "/bad", RZ_HTTP_ACCESS_NA, nullptr, Handlers::BadHead, nullptr),
        0);
    ASSERT_EQ(
        server_->addCGI(server_, "/none", RZ_HTTP_ACCESS_NA, nullptr, Handlers::NoContent, nullptr),
        0);
    ASSERT_EQ(server_->addCGI(server_, "/echo", RZ_HTTP_ACCESS_NA, nullptr, Echo, nullptr), 0);
    const struct {
        const char* path;
        HTTPServerCGI handler;
        int status;
    } bodiless[] = {
        {"/body-no-head", Handlers::BodyNoHead, 500},
        {"/file-no-head", Handlers::FileNoHead, 500},
        {"/no-content-body", Handlers::NoContentBody, 204},
    };
    for (const auto& c : bodiless) {
        ASSERT_EQ(server_->addCGI(server_, c.path, RZ_HTTP_ACCESS_NA, nullptr, c.handler, nullptr),
                  0);
    }
    ASSERT_TRUE(Listen());

    // An answer whose head announces no body is followed by none: on a
    // kept connection the next answer starts right behind its head.
    for (const auto& c : bodiless) {
        SCOPED_TRACE(c.path);
        rzetest::RawClient client(port_);
        // The second request is sent along to make stray bytes visible: whatever the first answer
        // leaves behind its head ends up in front of the second one.
        ASSERT_TRUE(client.Send(std::string("GET ") + c.path +
                                " HTTP/1.1\r\nConnection: keep-alive\r\n\r\n"
                                "GET /echo HTTP/1.1\r\nConnection: keep-alive\r\n\r\n"));
        auto first = client.ReadAnswer();
        EXPECT_EQ(first.status, c.status);
        EXPECT_EQ(first.body, "");
        auto next = client.ReadAnswer();
        // The raw bytes have to begin with the status line. Had the body been sent, they would
        // start with "left over" instead.
        EXPECT_EQ(next.raw.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << next.raw;
        EXPECT_EQ(next.body, "GET /echo|");
    }

    auto nothing = Curl(Url("/nothing"));
    EXPECT_EQ(nothing.status, 500);
    EXPECT_EQ(nothing.options["Content-Length"], "0");
    auto file = Curl(Url("/file"));
    EXPECT_EQ(file.status, 200);
    EXPECT_EQ(file.body, "file a");
    EXPECT_EQ(file.options["Content-Length"], "6");
    auto bad = Curl(Url("/bad"));
    EXPECT_EQ(bad.status, 500);
    EXPECT_EQ(bad.options.count("Set-Cookie"), 0u);
    auto none = Curl(Url("/none"));
    EXPECT_EQ(none.status, 204);
    // A 204 goes out without a length, unlike the 500 for a missing answer, which announces 0.
    EXPECT_EQ(none.options.count("Content-Length"), 0u);

    // A body of 100 KiB reaches the handler whole and comes back.
    std::string big(100 * 1024, 'b');
    rzetest::WriteBelow(tmp_, "big.bin", big);
    // The option --data-binary sends the file unchanged, so the 102400 bytes can be compared one
    // to one after "POST /echo|".
    auto echo = Curl("--data-binary @" + tmp_.path() + "/big.bin " + Url("/echo"));
    EXPECT_EQ(echo.status, 200);
    EXPECT_EQ(echo.body, "POST /echo|" + big);
}

// A handler may end the connection itself. Its descriptor number can name
// another connection at once on a busy server (here one put in its place):
// the server must write nothing more under that number.
TEST_F(HttpServerTest, HandlerThatClosesTheConnectionGetsNothingWrittenAfterIt) {
    ASSERT_NE(Create(), nullptr);
    // Static so that the handler can reach it. The handler puts other[1] in place of the closed
    // connection, and other[0] shows whether anything was written there.
    static int other[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, other), 0);
    struct Handlers {
        static int CloseAndReuse(void*, RZ_Thread*, SockUDP* sock, HTTPSession*) {
            // The number has to be read before the close, since afterwards the socket object holds
            // -1.
            int number = rze_socket_private(sock)->s;
            sock->close(sock);
            // From here on the old number names the other pair. A server that still used the
            // number it remembered would write into that pair without any error.
            dup3(other[1], number, O_CLOEXEC);
            return 0;
        }
    };
    ASSERT_EQ(server_->addCGI(server_, "/close", RZ_HTTP_ACCESS_NA, nullptr,
                              Handlers::CloseAndReuse, nullptr),
              0);
    int ends[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
    const int number = ends[1];
    // An object and not two plain calls, so that the idle time is set back even when an ASSERT
    // leaves the test early.
    struct ShortIdle {
        ShortIdle() { rze_httpserver_set_idle_seconds(1); }  // a session that goes on ends soon
        ~ShortIdle() { rze_httpserver_set_idle_seconds(0); }
    } shortIdle;
    // Under 1.0 the session would end after the answer, under 1.1 with keep-alive it would go on
    // to wait for another request. Neither way may touch the old number.
    for (const char* version : {"1.0", "1.1"}) {
        SCOPED_TRACE(version);
        SockUDP* sock = RZ_Socket_TakeTCP(RZ_MemAlloc_OS(), number);
        ASSERT_NE(sock, nullptr);
        std::string request =
            std::string("GET /close HTTP/") + version + "\r\nConnection: keep-alive\r\n\r\n";
        ASSERT_EQ(send(ends[0], request.data(), request.size(), MSG_NOSIGNAL),
                  static_cast<ssize_t>(request.size()));
        // The session is called directly in the test's thread, without an acceptor, so everything
        // it does is finished when the checks below run.
        rze_httpserver_session(nullptr, server_, nullptr, sock);
        EXPECT_EQ(rze_socket_private(sock)->s, -1);
        RZ_Socket_Free(&sock);
        char got[512];
        // MSG_DONTWAIT turns "nothing there" into -1 at once. Because other[1] is still open, the
        // result cannot be an end of stream, and a positive count would mean bytes from the
        // server.
        EXPECT_EQ(recv(other[0], got, sizeof got, MSG_DONTWAIT), -1)
            << "written into the descriptor that took the number";
        // The number goes back to the test's end for the next round.
        close(ends[0]);
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
        // One step closes what the handler left under the number and puts the new end there. The
        // number is still taken when the pair is made, so ends[1] is a different one, as dup3
        // requires.
        ASSERT_EQ(dup3(ends[1], number, O_CLOEXEC), number);
        close(ends[1]);
        ends[1] = number;
    }
    close(ends[0]);
    close(ends[1]);
    close(other[0]);
    close(other[1]);
}

TEST_F(HttpServerTest, LargeFilesGoOutWhole) {
    std::string content;
    // Counting text and not a repeated byte, so that a block lost, doubled or out of order changes
    // the content. It grows past 3 MiB.
    for (int i = 0; content.size() < 3 * 1024 * 1024; ++i) {
        content += std::to_string(i) + ",";
    }
    rzetest::WriteBelow(tmp_, "www/large.bin", content);
    ASSERT_NE(Create(), nullptr);
    ASSERT_EQ(server_->setRcPath(server_, www_.c_str(), RZ_HTTP_ACCESS_NA, nullptr), 0);
    ASSERT_TRUE(Listen());
    auto answer = Curl(Url("/large.bin"));
    EXPECT_EQ(answer.status, 200);
    EXPECT_EQ(answer.options["Content-Type"], RZ_HTTPUtils_FileMIME("large.bin"));
    // Compared inside EXPECT_TRUE so that a failure does not print megabytes of text.
    EXPECT_TRUE(answer.body == content);
}

// One port, two protocols: HTTP and a line protocol that starts "TOY ".
TEST_F(HttpServerTest, SharedAcceptorCarriesHttpAndAToyProtocol) {
    struct Toy {
        // Three results: 1 claims the connection, -1 declines it, and 0 leaves it open while fewer
        // than 4 bytes have come. "GET " is declined here and so left to the HTTP listener.
        static int Probe(SPook2*, void*, const void* data, int len) {
            if (len < 4) {
                return 0;
            }
            return std::memcmp(data, "TOY ", 4) == 0 ? 1 : -1;
        }
        static int OnSession(SPook2*, void*, RZ_Thread*, SockUDP* sock) {
            char line[64] = {};
            int n = sock->recv(sock, line, sizeof line - 1);
            // A failed or ended read gives n of 0 or less, which is turned into an empty string; a
            // negative length would become a huge size.
            std::string reply = "toy heard " + std::string(line, n > 0 ? n : 0);
            sock->sendBuffer(sock, reply.data(), static_cast<int>(reply.size()));
            return 0;
        }
    };
    SPook2* spook = nullptr;
    port_ = rzetest::OpenOnFreePort([&](uint16_t port) {
        spook = RZ_SPook2_Create(RZ_MemAlloc_OS(), port, 16);
        return spook != nullptr;
    });
    ASSERT_NE(spook, nullptr);
    SPook2Event toy{nullptr, nullptr, Toy::Probe, Toy::OnSession, nullptr};
    ASSERT_EQ(spook->addListener(spook, "toy", &toy), 0);
    ASSERT_NE(Create(), nullptr);
    ASSERT_EQ(server_->setRcPath(server_, www_.c_str(), RZ_HTTP_ACCESS_NA, nullptr), 0);
    ASSERT_EQ(server_->attachSPook(server_, spook, "web"), 0);
    LogCapture& log = Log();
    log.Clear();
    // A server can be attached to one acceptor listener at a time. Another name on the same
    // acceptor does not get round that.
    EXPECT_EQ(server_->attachSPook(server_, spook, "web2"), -1);
    EXPECT_TRUE(log.Has("HTTPServer: Attached SPook Listener has been Setup."));

    EXPECT_EQ(Curl(Url("/x.txt")).body, "top file");
    {
        RawClient client(port_);
        ASSERT_TRUE(client.Send("TOY ping\n"));
        std::string answer;
        EXPECT_TRUE(client.ClosedWithin(5s, &answer));
        EXPECT_EQ(answer, "toy heard TOY ping\n");
    }
    // Freeing the server leaves the acceptor and the toy protocol serving.
    RZ_HTTPServer_Free(&server_);
    {
        RawClient client(port_);
        ASSERT_TRUE(client.Send("GET /x.txt HTTP/1.1\r\n\r\n"));
        // The HTTP listener is gone and the toy declines the request, so the acceptor closes the
        // connection without sending a byte.
        std::string answer;
        EXPECT_TRUE(client.ClosedWithin(5s, &answer));
        EXPECT_EQ(answer, "");
    }
    {
        RawClient client(port_);
        ASSERT_TRUE(client.Send("TOY again\n"));
        std::string answer;
        EXPECT_TRUE(client.ClosedWithin(5s, &answer));
        EXPECT_EQ(answer, "toy heard TOY again\n");
    }
    // The acceptor belongs to the test: the server was only attached to it, so it is freed
    // separately, after the last client.
    RZ_SPook2_Free(&spook);
}

// The acceptor may drop the server's listener on its own: another protocol
// takes the name, or the acceptor is freed first. The server then no
// longer counts as attached, and never reaches that acceptor again.
TEST_F(HttpServerTest, ServerLetsGoOfASharedAcceptorThatDroppedIt) {
    struct Toy {
        static int Probe(SPook2*, void*, const void* data, int len) {
            // Short input is declined at once here instead of waiting for more, so the client has
            // to send its first 4 bytes together.
            return len >= 4 && std::memcmp(data, "TOY ", 4) == 0 ? 1 : -1;
        }
        static int OnSession(SPook2*, void*, RZ_Thread*, SockUDP* sock) {
            static const char kReply[] = "toy";
            sock->sendBuffer(sock, kReply, 3);
            return 0;
        }
    };
    SPook2* spook = nullptr;
    port_ = rzetest::OpenOnFreePort([&](uint16_t port) {
        spook = RZ_SPook2_Create(RZ_MemAlloc_OS(), port, 16);
        return spook != nullptr;
    });
    ASSERT_NE(spook, nullptr);
    ASSERT_NE(Create(), nullptr);
    ASSERT_EQ(server_->attachSPook(server_, spook, "web"), 0);
    SPook2Event toy{nullptr, nullptr, Toy::Probe, Toy::OnSession, nullptr};
    // Listener names are compared without regard to case, so "WEB" replaces the server's "web" and
    // the server is no longer attached.
    ASSERT_EQ(spook->addListener(spook, "WEB", &toy), 0);  // takes the name over
    EXPECT_EQ(server_->detachSPook(server_), -1);
    // Freed while its former name belongs to the toy. Removing a listener by name at this point
    // would take out the toy, which the client below would notice.
    RZ_HTTPServer_Free(&server_);
    {
        RawClient client(port_);
        ASSERT_TRUE(client.Send("TOY ping\n"));
        std::string answer;
        EXPECT_TRUE(client.ClosedWithin(5s, &answer));
        EXPECT_EQ(answer, "toy") << "the server dropped the listener that took its name";
    }

    ASSERT_NE(Create(), nullptr);
    ASSERT_EQ(server_->attachSPook(server_, spook, "web2"), 0);
    // The reverse order of the usual one: the acceptor goes while the server is still attached.
    // The detach must then report -1 and the free must still succeed, both without using the freed
    // acceptor.
    RZ_SPook2_Free(&spook);
    EXPECT_EQ(server_->detachSPook(server_), -1);
    EXPECT_EQ(RZ_HTTPServer_Free(&server_), 0);
}

// The result tells about the connect alone: 0 when it worked, -1 when the port refuses or the
// address cannot be read.
TEST(HttpClient, RequestReportsWhetherTheConnectWorked) {
    rzetest::TempDir unused;
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    // The port in the address is still 0, so the system picks a free one, and getsockname has to
    // read it back below.
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(listen(fd, 4), 0);
    ASSERT_EQ(getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len), 0);
    uint16_t port = ntohs(addr.sin_port);
    // Nobody calls accept, yet the connect succeeds, because the kernel completes it for the queue
    // that listen set up.
    EXPECT_EQ(RZ_HTTPClient_Request(nullptr, nullptr, "127.0.0.1", port), 0);
    close(fd);
    // The same port after its listener is closed: the connect is refused, so the difference to the
    // call above comes from the listener alone.
    EXPECT_EQ(RZ_HTTPClient_Request(nullptr, nullptr, "127.0.0.1", port), -1);
    EXPECT_EQ(RZ_HTTPClient_Request(nullptr, nullptr, "not an address", port), -1);
}

}  // namespace
