// HTTP utilities and the head object: MIME rows, reason phrases, URI
// coding, URL and query splitting, head building, parsing, toText limits,
// line-injection refusal, raw option values and the masked dump.
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <utility>
#include <vector>

#include "rz/http.h"
#include "test_support.h"

namespace {

using rztest::ArenaBuffer;
using rztest::Captured;
using rztest::ExpectLine;
using rztest::LogLine;
using rztest::MaskLineNumbers;

// The lookup ignores the case of the extension, and a name without one gets
// application/octet-stream. So do .json and .h264, which means a caller serving those has to set a
// more exact type itself.
TEST(HttpUtils, MimeTypesAndReasonPhrases) {
    struct Case {
        const char* name;
        const char* type;
    } cases[] = {{"index.HTML", "text/html"},
                 {"a.tar.gz", "application/x-compressed"},
                 {"README", "application/octet-stream"},
                 {"movie.mpg", "audio/mpeg"},
                 {"x.shtml", "text/html\t"},
                 {"x.js", "application/x-javascript"},
                 {"x.mjpg", "video/x-motion-jpeg"},
                 {"x.bin", "application/mac-binary"},
                 {"x.3dm", "x-world/x-3dmf"},
                 {"x.json", "application/octet-stream"},
                 {"x.h264", "application/octet-stream"},
                 {"x.xls", "application/excel"}};
    for (const Case& c : cases) {
        EXPECT_STREQ(RZ_HTTPUtils_FileMIME(c.name), c.type) << c.name;
    }
    EXPECT_STREQ(RZ_HTTPUtils_ReasonPhrase(408), "Request Time-out");
    EXPECT_STREQ(RZ_HTTPUtils_ReasonPhrase(504), "Gateway Time-out");
    EXPECT_STREQ(RZ_HTTPUtils_ReasonPhrase(416), "Requested range not satisfiable");
    EXPECT_STREQ(RZ_HTTPUtils_ReasonPhrase(505), "HTTP Version not supported");
    EXPECT_STREQ(RZ_HTTPUtils_ReasonPhrase(101), "Switching Protocols");
    // A code without a phrase of its own gives the text "Unknown" and not a null pointer.
    EXPECT_STREQ(RZ_HTTPUtils_ReasonPhrase(306), "Unknown");
    EXPECT_STREQ(RZ_HTTPUtils_ReasonPhrase(418), "Unknown");
}

TEST(HttpUtils, EncodeDecodeAndStrip) {
    rztest::LogStateGuard guard;
    char out[64];
    // The length goes both ways: the size of the buffer on entry, the length of the text without
    // its NUL on return. It therefore has to be set again before every call, or the next one would
    // see a buffer of 7 bytes.
    int n = sizeof out;
    ASSERT_EQ(RZ_HTTPUtils_EncodeURI("a b&c", out, &n), 0);
    EXPECT_STREQ(out, "a+b%26c");
    EXPECT_EQ(n, 7);
    n = sizeof out;
    // Where char is signed this byte is negative; the result must still be two hex digits, in
    // lower case, and not a sign-extended number.
    ASSERT_EQ(RZ_HTTPUtils_EncodeURI("\xE4", out, &n), 0);
    EXPECT_STREQ(out, "%e4");
    n = 9;  // passes the size check (> 8) but "&&&&&" needs 16 bytes
    EXPECT_EQ(RZ_HTTPUtils_EncodeURI("&&&&&", out, &n), -1);
    std::string log = MaskLineNumbers(Captured([&] {
        n = 8;
        EXPECT_EQ(RZ_HTTPUtils_EncodeURI("abcde", out, &n), -1);
    }));
    // The logged condition is the macro-expanded source text, so rewording the rounding macro
    // changes this string. It rounds the input length up to a multiple of 4 and asks for more than
    // that: for 5 characters 5 - 1 + 4 = 8, and 8 > 8 fails, although "abcde" and its NUL need
    // only 6 bytes.
    EXPECT_NE(log.find("\"*enc_len > ((4) <= 0 ? 0 : ( ((uri_len > 0) ? ((uri_len) - ((uri_len) % "
                       "(4)) + ((0 != ((uri_len) % (4))) ? (4) : 0)) : ((uri_len) - ((uri_len) % "
                       "(4))) )))\""),
              std::string::npos)
        << log;

    // Malformed escapes are no error. The percent sign is dropped and what follows it stays as
    // plain text, so "%2x" gives "2x" and a lone "%" at the end vanishes.
    struct Decode {
        const char* in;
        const char* out;
    } decodes[] = {{"%41", "A"}, {"%2x", "2x"}, {"a+b", "a b"}, {"ab%", "ab"}, {"%4", "4"}};
    for (const Decode& d : decodes) {
        n = sizeof out;
        ASSERT_EQ(RZ_HTTPUtils_DecodeURI(d.in, out, &n), 0);
        EXPECT_STREQ(out, d.out) << d.in;
    }
    char path[64];
    // Outer blanks go, doubled slashes become one and the slash at the end is dropped, which
    // leaves 13 characters.
    EXPECT_EQ(RZ_HTTPUtils_StripURI("  //cgi-bin//chat/ ", path, sizeof path), 13);
    EXPECT_STREQ(path, "/cgi-bin/chat");
    // The root path loses its only slash and comes out empty with length 0. URL parsing, tested
    // below, still reports "/" for it.
    EXPECT_EQ(RZ_HTTPUtils_StripURI("/", path, sizeof path), 0);
}

TEST(HttpUtils, ParseUrlAndQuery) {
    // The expected protocol is in upper case whatever the URL had. Without a port, http gets 80
    // and rtsp 554, but ws gets 0, so a WebSocket caller has to choose the port itself. A URL
    // without a scheme or without a host is refused.
    struct Case {
        const char* url;
        int result;
        const char* protocol;
        const char* host;
        int port;
        const char* path;
        const char* query;
    } cases[] = {
        {"ws://192.168.1.2:8080/a//b/?x=1", 0, "WS", "192.168.1.2", 8080, "/a/b", "x=1"},
        {"http://host", 0, "HTTP", "host", 80, "/", nullptr},
        {"ws://host", 0, "WS", "host", 0, "/", nullptr},
        {"rtsp://cam/live", 0, "RTSP", "cam", 554, "/live", nullptr},
        {"https://h:70000/", 0, "HTTPS", "h", 70000 & 0xFFFF, "/", nullptr},
        {"host/path", -1, nullptr, nullptr, 0, nullptr, nullptr},
        {"http:///x", -1, nullptr, nullptr, 0, nullptr, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        ParsedURL url;
        ASSERT_EQ(RZ_HTTPUtils_ParseURL(c.url, &url), c.result);
        if (c.result == 0) {
            EXPECT_STREQ(url.protocol, c.protocol);
            EXPECT_STREQ(url.host, c.host);
            EXPECT_EQ(url.port, c.port);
            EXPECT_STREQ(url.absPath, c.path);
            // EXPECT_STREQ tells a null pointer from an empty text, so this also checks that a URL
            // without "?" has a null query.
            EXPECT_STREQ(url.query, c.query);
        }
    }
    // The longest accepted URL keeps all its texts in the record's area.
    std::string longest = "http://h/p?" + std::string(4095 - 11, 'q');
    ParsedURL url;
    ASSERT_EQ(RZ_HTTPUtils_ParseURL(longest.c_str(), &url), 0);
    EXPECT_EQ(std::string(url.query).size(), 4095u - 11);
    // 7 characters of scheme, 2000 of host, one slash and 2087 of path add up to 4095, so a long
    // host and a long path have to fit in the record at the same time.
    std::string hostPath = "http://" + std::string(2000, 'h') + "/" + std::string(2087, 'p');
    ASSERT_EQ(hostPath.size(), 4095u);
    ASSERT_EQ(RZ_HTTPUtils_ParseURL(hostPath.c_str(), &url), 0);
    // A long path arrives whole: a cut one would ask the peer for another resource.
    EXPECT_EQ(std::string(url.absPath), "/" + std::string(2087, 'p'));
    EXPECT_EQ(std::string(url.host), std::string(2000, 'h'));
    const std::string longestPath = "ws://h/" + std::string(4095 - 7, 'p');
    ASSERT_EQ(RZ_HTTPUtils_ParseURL(longestPath.c_str(), &url), 0);
    EXPECT_EQ(std::string(url.absPath), "/" + std::string(4095 - 7, 'p'));
    rztest::LogStateGuard guard;
    std::string log = MaskLineNumbers(
        Captured([&] { EXPECT_EQ(RZ_HTTPUtils_ParseURL((longest + "q").c_str(), &url), -1); }));
    // One more "q" makes 4096, which fails the strict comparison. The text is refused as a whole,
    // not shortened.
    EXPECT_EQ(log, ExpectLine("RZ_HTTPUtils_ParseURL", "(url_len = strlen(url)) < 1024 * 4"));

    ArenaBuffer buffer(4096);
    RZ_Alloc* a = RZ_Alloc_Create(buffer.data(), buffer.len());
    // The empty piece between the two "&" gives no pair, while "b" and "c=" both count as keys
    // with an empty value, never a null one.
    RZ_StrList* pairs = RZ_HTTPUtils_ParseQuery(a, "a=1&&b&c=");
    ASSERT_EQ(pairs->count(pairs), 3);
    const char* key = nullptr;
    const char* value = nullptr;
    const char* expected[][2] = {{"a", "1"}, {"b", ""}, {"c", ""}};
    for (int i = 0; i < 3; ++i) {
        pairs->indexOf(pairs, i, &key, &value, nullptr, nullptr);
        EXPECT_STREQ(key, expected[i][0]);
        EXPECT_STREQ(value, expected[i][1]);
    }
    RZ_StrList_Free(&pairs);
    // The list took its memory from this allocator, so usage back at 0 shows that freeing the list
    // returned its texts as well.
    EXPECT_EQ(a->usage(a), 0);
}

// Gives each test an allocator on a buffer of its own and checks afterwards that everything was
// returned. A test must therefore free its heads and lists before it ends; one that leaves early
// through an ASSERT will usually report a second failure here, for the memory it still holds.
class HeadTest : public ::testing::Test {
  protected:
    void SetUp() override { alloc_ = RZ_Alloc_Create(buffer_.data(), buffer_.len()); }
    void TearDown() override { EXPECT_EQ(alloc_->usage(alloc_), 0); }
    // Renders a head into a buffer of the given size. A refusal comes back as "(failed)", which no
    // real head text equals, so tests can compare success and failure in the same way.
    std::string Text(HTTPHeadField* head, int size = 4096) {
        std::string out(static_cast<size_t>(size), '\0');
        int n = size;
        if (head->toText(head, out.data(), &n) != 0)
            return "(failed)";
        return out.substr(0, static_cast<size_t>(n));
    }
    // Declared before alloc_ because the allocator works inside this memory.
    ArenaBuffer buffer_{1 << 16};
    RZ_Alloc* alloc_ = nullptr;
};

TEST_F(HeadTest, NewHeadAndRequestRoundTrip) {
    // A null protocol means "HTTP", and a fresh head starts as a 200 response carrying a Server
    // option.
    HTTPHeadField* head = RZ_HTTPUtils_CreateHeadField(alloc_, nullptr, 1, 1);
    EXPECT_EQ(Text(head), "HTTP/1.1 200 OK\r\nServer: nginx\r\n\r\n");
    EXPECT_EQ(head->addQuery(head, "k", "%d", 1), -1) << "a response head takes no query";
    // Turns the response into a request: the method is put in upper case and the Server option
    // goes away, since it belongs to answers.
    ASSERT_EQ(head->setRequest(head, "get", "/a", "x=1&y=2"), 0);
    EXPECT_EQ(head->hasOption(head, "Server"), 0);
    std::string text = Text(head);
    EXPECT_EQ(text, "GET /a?x=1&y=2 HTTP/1.1\r\n\r\n");
    // On entry the number of bytes available, on return the number the head took up. Here they are
    // equal, as nothing follows the head.
    int len = static_cast<int>(text.size());
    HTTPHeadField* parsed = RZ_HTTPUtils_ParseHeadField(alloc_, "HTTP", text.c_str(), &len);
    ASSERT_NE(parsed, nullptr);
    EXPECT_EQ(len, static_cast<int>(text.size()));
    EXPECT_STREQ(parsed->method, "GET");
    EXPECT_STREQ(parsed->getQuery(parsed, "x", nullptr), "1");
    EXPECT_STREQ(parsed->getQuery(parsed, "y", nullptr), "2");
    RZ_HTTPUtils_FreeHeadField(&parsed);
    RZ_HTTPUtils_FreeHeadField(&head);
}

// A request that does not fit the allocator leaves an empty head that is no
// request, never one whose fields point at freed texts.
TEST(HeadMemory, FailedRequestLeavesNoRequestBehind) {
    // This arena is far smaller than the fixture's: the path of 8192 characters below cannot fit
    // into 4096 bytes, which forces the failure.
    ArenaBuffer buffer(4096);
    RZ_Alloc* a = RZ_Alloc_Create(buffer.data(), buffer.len());
    HTTPHeadField* head = RZ_HTTPUtils_CreateHeadField(a, nullptr, 1, 1);
    ASSERT_NE(head, nullptr);
    // A request that succeeds first gives the head texts of its own, so the failing call has old
    // fields to clear.
    ASSERT_EQ(head->setRequest(head, "GET", "/a", "x=1"), 0);
    const std::string huge(8192, 'p');
    EXPECT_EQ(head->setRequest(head, "GET", huge.c_str(), "x=1"), -1);
    EXPECT_EQ(head->isRequest, 0);
    EXPECT_EQ(head->absPath, nullptr);
    EXPECT_EQ(head->addQuery(head, "k", "%d", 1), -1);
    EXPECT_EQ(head->getQuery(head, "x", nullptr), nullptr);
    RZ_HTTPUtils_FreeHeadField(&head);
    EXPECT_EQ(a->usage(a), 0);
}

TEST_F(HeadTest, ParsedResponsesOptionsAndRawValues) {
    rztest::LogStateGuard guard;
    // The blank line that ends a head is still missing. The extractor answers -1 and logs nothing,
    // as an unfinished head is ordinary while bytes are still arriving.
    const std::string partial = "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\n";
    int len = static_cast<int>(partial.size());
    char protocol[17];
    unsigned major, minor;
    EXPECT_EQ(
        Captured([&] {
            EXPECT_EQ(
                RZ_HTTPUtils_ExtractHeadField(partial.c_str(), &len, protocol, &major, &minor), -1);
        }),
        "");
    const std::string reply = partial +
                              "Sec-WebSocket-Accept: s3pPLMBiTxaQ9kYGzzhZRbK+xOo=\r\n"
                              "Name:   a%20b  \r\n"
                              "X-Plus: a+b%2Bc\r\n"
                              "no colon line\r\n\r\nbody";
    len = static_cast<int>(reply.size());
    HTTPHeadField* head = RZ_HTTPUtils_ParseHeadField(alloc_, "http", reply.c_str(), &len);
    ASSERT_NE(head, nullptr);
    // The length returned stops after the blank line and leaves out the 4 bytes of "body", so a
    // caller finds the body at this offset.
    EXPECT_EQ(len, static_cast<int>(reply.size() - 4));
    EXPECT_EQ(head->statusCode, 101);
    EXPECT_STREQ(head->reasonPhrase, "Protocols");
    EXPECT_EQ(head->hasOption(head, "Server"), 0) << "a parsed response loses Server";
    // Blanks around the value are trimmed before decoding, so a blank written as %20 would survive
    // at either end.
    EXPECT_STREQ(head->getOption(head, "Name", nullptr), "a b");
    EXPECT_STREQ(head->getOption(head, "X-Plus", nullptr), "a b+c");
    // Decoding turns "+" into a blank, which ruins values where "+" is data, such as the base64
    // text of the accept key below. Code that compares those has to read the raw value.
    EXPECT_STREQ(RZ_HTTPUtils_GetRawOption(head, "X-Plus", nullptr), "a+b%2Bc");
    EXPECT_STREQ(RZ_HTTPUtils_GetRawOption(head, "Sec-WebSocket-Accept", nullptr),
                 "s3pPLMBiTxaQ9kYGzzhZRbK+xOo=");
    // Upgrade, the accept key, Name and X-Plus. The line without a colon is passed over and does
    // not make the parse fail.
    EXPECT_EQ(head->countOption(head), 4);
    RZ_HTTPUtils_FreeHeadField(&head);

    const std::string rtsp = "RTSP/1.0 200 OK\r\nCSeq: 2\r\n\r\n";
    len = static_cast<int>(rtsp.size());
    // Another protocol than the one asked for is worth a warning but no failure: the head is
    // returned with the name it really had. A caller that insists on HTTP must check the protocol
    // field itself.
    std::string log =
        Captured([&] { head = RZ_HTTPUtils_ParseHeadField(alloc_, "HTTP", rtsp.c_str(), &len); });
    EXPECT_EQ(log, LogLine(RZ_LOG_WARN,
                           "HTTPUtils: Parse Indicated Protocal( Name = \"HTTP\" "
                           "Package = \"RTSP\" ) Failed."));
    ASSERT_NE(head, nullptr);
    EXPECT_STREQ(head->protocol, "RTSP");
    RZ_HTTPUtils_FreeHeadField(&head);
}

// The extractor takes a length, not a terminated text: a status line whose
// code is followed by CR LF at the very end of the bytes once made atoi()
// read past them.
TEST_F(HeadTest, ExtractStaysWithinUnterminatedBytes) {
    rztest::LogStateGuard guard;
    const std::string line = "HTTP/1.1 \r\n";
    // A std::string keeps a NUL behind its text, which would stop a runaway number scan. The
    // vector holds the bytes alone, so a memory checker can notice a read beyond them.
    std::vector<char> exact(line.begin(), line.end());  // no NUL after the bytes
    int len = static_cast<int>(exact.size());
    char protocol[17];
    unsigned major, minor;
    Captured([&] {
        EXPECT_EQ(RZ_HTTPUtils_ExtractHeadField(exact.data(), &len, protocol, &major, &minor), -1);
    });
}

// The status code of a reply reads as atoi() reads it, with values beyond
// int held at INT_MAX: a code that wrapped could read as the 101 a
// WebSocket handshake waits for.
TEST_F(HeadTest, StatusCodesBeyondIntSaturate) {
    rztest::LogStateGuard guard;
    // The low end is held as well: -4294967195 gives INT_MIN, where cutting it to 32 bits would
    // give 101. The last case is INT_MAX itself and fits, so that result does not always mean the
    // number was too large.
    const struct {
        const char* code;
        int expected;
    } cases[] = {
        {"101", 101},
        {"200", 200},
        {"4294967397", INT_MAX},            // 2^32 + 101
        {"4294967496", INT_MAX},            // 2^32 + 200
        {"18446744073709551717", INT_MAX},  // 2^64 + 101
        {"-4294967195", INT_MIN},           // -(2^32) + 101 as a negative
        {"2147483647", INT_MAX},
    };
    for (const auto& c : cases) {
        const std::string text = std::string("HTTP/1.1 ") + c.code +
                                 " Switching Protocols\r\nUpgrade: websocket\r\n\r\n";
        int len = static_cast<int>(text.size());
        // Reset in each round, so that a failed parse cannot pass with the pointer of the round
        // before.
        HTTPHeadField* head = nullptr;
        Captured([&] { head = RZ_HTTPUtils_ParseHeadField(alloc_, "HTTP", text.c_str(), &len); });
        ASSERT_NE(head, nullptr) << c.code;
        EXPECT_EQ(head->statusCode, c.expected) << c.code;
        RZ_HTTPUtils_FreeHeadField(&head);
    }
}

TEST_F(HeadTest, ToTextRefusesInjectionAndEverySizeTooSmall) {
    rztest::LogStateGuard guard;
    RZ_Log()->setLevel(RZ_LOG_NONE);
    HTTPHeadField* head = RZ_HTTPUtils_CreateHeadField(alloc_, "HTTP", 1, 1);
    head->setRequest(head, "GET", "/ws", nullptr);
    head->addOption(head, 1, "Host", "%s", "127.0.0.1:80");
    // A tab inside a value is allowed, unlike the line breaks tried further down.
    head->addOption(head, 0, "X-Tab", "a\tb");
    const std::string whole = Text(head);
    ASSERT_EQ(whole, "GET /ws HTTP/1.1\r\nHost: 127.0.0.1:80\r\nX-Tab: a\tb\r\n\r\n");
    // The text has 52 characters. Sizes 1 to 52 must all fail and 53 is the first to succeed,
    // because the NUL needs a byte too; no size may yield a head cut short.
    for (int size = 1; size <= static_cast<int>(whole.size()); ++size) {
        EXPECT_EQ(Text(head, size), "(failed)") << size;
    }
    EXPECT_EQ(Text(head, static_cast<int>(whole.size()) + 1), whole);

    // The line break is caught when the head is written, not when the option is added, so toText
    // is the place that must keep refusing it.
    head->addOption(head, 0, "X-Evil", "v\r\nInjected: 1");
    EXPECT_EQ(Text(head), "(failed)");
    // Without this removal the failures below could still come from the option and would prove
    // nothing about the path.
    head->removeOption(head, 1, "X-Evil");
    head->setRequest(head, "GET", "/a\r\nInjected: 1", nullptr);
    EXPECT_EQ(Text(head), "(failed)");
    // A blank ends the target in a request line, so "/a b" would put an extra word before the
    // version.
    head->setRequest(head, "GET", "/a b", nullptr);
    EXPECT_EQ(Text(head), "(failed)");
    RZ_HTTPUtils_FreeHeadField(&head);
}

// Query pairs are split before they are decoded, so an encoded "&" or "="
// stays inside its value; toText encodes each part on its own, and the
// raw query stays available for checks against the request target.
TEST_F(HeadTest, QuerySplitsBeforeDecodingAndRoundTrips) {
    HTTPHeadField* head = RZ_HTTPUtils_CreateHeadField(alloc_, "HTTP", 1, 1);
    // Keys are decoded as well: %61 is "a", so the second key reads as "name".
    ASSERT_EQ(head->setRequest(head, "GET", "/cgi", "user=bob%26role%3Dadmin&n%61me=a+b"), 0);
    EXPECT_EQ(head->countQuery(head), 2);
    EXPECT_STREQ(head->getQuery(head, "user", nullptr), "bob&role=admin");
    EXPECT_EQ(head->hasQuery(head, "role"), 0);
    EXPECT_STREQ(head->getQuery(head, "name", nullptr), "a b");
    EXPECT_STREQ(RZ_HTTPUtils_GetRawQuery(head), "user=bob%26role%3Dadmin&n%61me=a+b");
    const std::string text = Text(head);
    // The written form is equivalent but not identical to what came in: hex digits turn to lower
    // case and the key loses its needless escape. Anything computed over the original bytes has to
    // use the raw query.
    EXPECT_EQ(text, "GET /cgi?user=bob%26role%3dadmin&name=a+b HTTP/1.1\r\n\r\n");
    int len = static_cast<int>(text.size());
    HTTPHeadField* parsed = RZ_HTTPUtils_ParseHeadField(alloc_, "HTTP", text.c_str(), &len);
    ASSERT_NE(parsed, nullptr);
    EXPECT_STREQ(parsed->getQuery(parsed, "user", nullptr), "bob&role=admin");
    EXPECT_EQ(parsed->hasQuery(parsed, "role"), 0);
    RZ_HTTPUtils_FreeHeadField(&parsed);

    // The raw query tells a request without a query (null) from one with an empty query (""), and
    // turning the head into a response clears it.
    ASSERT_EQ(head->setRequest(head, "GET", "/cgi", nullptr), 0);
    EXPECT_EQ(RZ_HTTPUtils_GetRawQuery(head), nullptr);
    ASSERT_EQ(head->setRequest(head, "GET", "/cgi", ""), 0);
    EXPECT_STREQ(RZ_HTTPUtils_GetRawQuery(head), "");
    head->setResponse(head, 200, nullptr);
    EXPECT_EQ(RZ_HTTPUtils_GetRawQuery(head), nullptr);
    RZ_HTTPUtils_FreeHeadField(&head);
}

// Queries are read up to 2048 characters: a pair running on past them is
// left out, never handed on cut short as if it were the value sent.
TEST_F(HeadTest, QueryPastTheReadLimitNeverYieldsACutValue) {
    // With "a=" in front, 2046 characters bring the text to exactly 2048, while 2100 run past the
    // limit.
    const std::string x2046(2046, 'x');
    const std::string x2100(2100, 'x');
    // In the third case the value of "a" ends right at the limit, so it is complete and kept,
    // while "b=2" lies beyond it and is left out. The first case shows that a pair which is too
    // long does not cost the pairs before it.
    struct Case {
        std::string query;
        std::vector<std::pair<std::string, std::string>> pairs;
    } cases[] = {
        {"a=1&b=" + x2100, {{"a", "1"}}},
        {"a=" + x2100, {}},
        {"a=" + x2046 + "&b=2", {{"a", x2046}}},  // the limit falls on a "&"
        {"a=" + x2046, {{"a", x2046}}},           // the text ends at the limit
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.query.size());
        HTTPHeadField* head = RZ_HTTPUtils_CreateHeadField(alloc_, "HTTP", 1, 1);
        ASSERT_EQ(head->setRequest(head, "GET", "/cgi", c.query.c_str()), 0);
        // The same text goes through the list parser as well, since both ways of reading a query
        // have to apply the same limit.
        RZ_StrList* list = RZ_HTTPUtils_ParseQuery(alloc_, c.query.c_str());
        ASSERT_NE(list, nullptr);
        EXPECT_EQ(head->countQuery(head), static_cast<int>(c.pairs.size()));
        EXPECT_EQ(list->count(list), static_cast<int>(c.pairs.size()));
        for (const auto& [key, value] : c.pairs) {
            // The fallback makes a missing key show up as "(none)" in the failure message.
            EXPECT_STREQ(head->getQuery(head, key.c_str(), "(none)"), value.c_str());
            const char* listed = nullptr;
            ASSERT_EQ(list->indexOfKey(list, key.c_str(), &listed, nullptr, nullptr), 0);
            EXPECT_STREQ(listed, value.c_str());
        }
        RZ_StrList_Free(&list);
        RZ_HTTPUtils_FreeHeadField(&head);
    }
}

TEST_F(HeadTest, FindOptionIgnoresTheCaseOfNames) {
    const std::string text =
        "POST / HTTP/1.1\r\ncontent-length: 5\r\nX-A: 1\r\nCONTENT-LENGTH: 7\r\n"
        "authorization: Basic YS+=\r\n\r\n";
    int len = static_cast<int>(text.size());
    HTTPHeadField* head = RZ_HTTPUtils_ParseHeadField(alloc_, "HTTP", text.c_str(), &len);
    ASSERT_NE(head, nullptr);
    const char* value = nullptr;
    const char* raw = nullptr;
    // Returns how many options carry the name and hands out the first one's value, so a caller can
    // notice a repeated Content-Length with different numbers, here 5 and 7.
    EXPECT_EQ(RZ_HTTPUtils_FindOption(head, "Content-Length", &value, &raw), 2);
    EXPECT_STREQ(value, "5");
    EXPECT_EQ(RZ_HTTPUtils_FindOption(head, "Authorization", &value, &raw), 1);
    // The decoded value has lost its "+", so base64 credentials have to be taken from the raw
    // text.
    EXPECT_STREQ(value, "Basic YS =");
    EXPECT_STREQ(raw, "Basic YS+=");
    // Callers that only want the count may pass null for both results.
    EXPECT_EQ(RZ_HTTPUtils_FindOption(head, "Transfer-Encoding", nullptr, nullptr), 0);
    // Names must match in full; a shorter one that is merely a prefix finds nothing.
    EXPECT_EQ(RZ_HTTPUtils_FindOption(head, "Content-Lengt", nullptr, nullptr), 0);
    RZ_HTTPUtils_FreeHeadField(&head);
}

TEST(HttpUtils, CheckHeadLinesAnswersEveryLineTheParserWouldMisread) {
    const std::string first = "GET / HTTP/1.1\r\n";
    // The answer is 0 for a well-formed head, otherwise the HTTP status to reply with: 400 for a
    // malformed line, 431 for one that is too long. A line may have 1023 bytes without its CR LF:
    // "X: " and 1020 more are accepted, one more is not. An overlong line wins even after a
    // malformed one, so the check cannot stop at the first bad line.
    const struct {
        const char* name;
        std::string lines;
        int answer;
    } cases[] = {
        {"plain", "Host: a\r\nContent-Length: 0\r\n", 0},
        {"no options", "", 0},
        {"empty value", "X-Empty:\r\n", 0},
        {"tab inside the value", "X-Tab: a\tb\r\n", 0},
        {"1023 bytes", "X: " + std::string(1020, 'v') + "\r\n", 0},
        {"1024 bytes", "X: " + std::string(1021, 'v') + "\r\n", 431},
        {"long line after a bad one", "X :1\r\nY: " + std::string(1100, 'v') + "\r\n", 431},
        {"bare LF", "A: 1\nB: 2\r\n", 400},
        {"bare CR", "A: 1\rB: 2\r\n", 400},
        {"space before colon", "Content-Length : 1\r\n", 400},
        {"tab before colon", "Transfer-Encoding\t: chunked\r\n", 400},
        {"no colon", "Content-Length 1\r\n", 400},
        {"empty name", ": 1\r\n", 400},
        {"folded", "A: 1\r\n\tB: 2\r\n", 400},
        {"control byte in the name", "A\x01B: 1\r\n", 400},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The CR LF added here is the blank line that ends the head; with no option lines it
        // directly follows the request line.
        const std::string head = first + c.lines + "\r\n";
        EXPECT_EQ(RZ_HTTPUtils_CheckHeadLines(head.data(), static_cast<int>(head.size())),
                  c.answer);
    }
    // The request line is checked as well: a bare LF at its end is refused although the lines
    // after it are well formed.
    const std::string lfFirst = "GET / HTTP/1.1\nA: 1\r\n\r\n";
    EXPECT_EQ(RZ_HTTPUtils_CheckHeadLines(lfFirst.data(), static_cast<int>(lfFirst.size())), 400);
}

TEST_F(HeadTest, DumpMasksCredentials) {
    HTTPHeadField* head = RZ_HTTPUtils_CreateHeadField(alloc_, "HTTP", 1, 1);
    head->setRequest(head, "GET", "/", "a=1");
    // A value with a scheme keeps that word in the dump, so "Basic ****" still tells which kind of
    // login was used. The next option has no scheme, and its single word has to disappear
    // entirely.
    head->addOption(head, 0, "Authorization", "Basic %s", "YWRtaW46c2VjcmV0");
    head->addOption(head, 0, "Proxy-Authorization", "%s", "token");
    std::string out = Captured([&] { head->dump(head); });
    EXPECT_EQ(out.find("YWRtaW46c2VjcmV0"), std::string::npos);
    EXPECT_EQ(out.find("token"), std::string::npos);
    EXPECT_NE(out.find("Basic ****"), std::string::npos);
    EXPECT_NE(out.find("HTTP Head Filed"), std::string::npos);
    EXPECT_NE(out.find("Query String (1)"), std::string::npos);
    RZ_HTTPUtils_FreeHeadField(&head);
}

// Field names are compared without regard to case: a received head that
// spells them in lower case (or with blanks before the colon) is masked too.
TEST_F(HeadTest, DumpMasksCredentialsWhateverTheirSpelling) {
    const std::string text =
        "GET / HTTP/1.1\r\nauthorization: Basic YWRtaW46c2VjcmV0\r\n"
        "PROXY-AUTHORIZATION : Digest bm9uY2U=\r\n\r\n";
    int len = static_cast<int>(text.size());
    HTTPHeadField* head = RZ_HTTPUtils_ParseHeadField(alloc_, "HTTP", text.c_str(), &len);
    ASSERT_NE(head, nullptr);
    std::string out = Captured([&] { head->dump(head); });
    EXPECT_EQ(out.find("YWRtaW46c2VjcmV0"), std::string::npos);
    // Searched without the "=" at its end, so the text would also be found if just the padding had
    // been cut off.
    EXPECT_EQ(out.find("bm9uY2U"), std::string::npos);
    EXPECT_NE(out.find("Basic ****"), std::string::npos);
    EXPECT_NE(out.find("Digest ****"), std::string::npos);
    RZ_HTTPUtils_FreeHeadField(&head);
}

// A session cookie opens the account as a password does: a dumped request
// or answer shows the cookies' names, never their values.
TEST_F(HeadTest, DumpMasksCookies) {
    const std::string text =
        "HTTP/1.1 200 OK\r\nSet-Cookie: SID=s3ss10nV4lue; Path=/; HttpOnly\r\n"
        "cookie: a=c00kieOne;b=c00kieTwo\r\nX-Other: plain\r\n\r\n";
    int len = static_cast<int>(text.size());
    HTTPHeadField* head = RZ_HTTPUtils_ParseHeadField(alloc_, "HTTP", text.c_str(), &len);
    ASSERT_NE(head, nullptr);
    std::string out = Captured([&] { head->dump(head); });
    // The third value follows a ";" without a blank. Masking that looked for "; " between cookies
    // would let it through.
    for (const char* secret : {"s3ss10nV4lue", "c00kieOne", "c00kieTwo"}) {
        EXPECT_EQ(out.find(secret), std::string::npos) << secret;
    }
    EXPECT_NE(out.find("SID=****"), std::string::npos);
    EXPECT_NE(out.find("a=****"), std::string::npos);
    // An unrelated option stays readable, so the masking does not simply blank out every value.
    EXPECT_NE(out.find("plain"), std::string::npos);
    RZ_HTTPUtils_FreeHeadField(&head);
}

}  // namespace
