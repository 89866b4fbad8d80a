// Basic and Digest authorisation of the HTTP server with Debian's curl,
// the users table on its own, and a check that no password ever reaches
// the log or standard output.
#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <string>
#include <vector>

#include "httpserver_fixture.h"
#include "rz/base64.h"
#include "rz/httpserver.h"
#include "rze_httpserver_seams.h"
#include "rze_test_support.h"
#include "server_test_support.h"

namespace {

using rzetest::DigestValue;
using rzetest::Expect;
using rzetest::HttpServerTest;
using rzetest::LogCapture;
using rzetest::StdoutCapture;

// ">>>" encodes to "Pj4+": the Base64 form of this password holds "+",
// which percent-decoding would turn into a blank.
const char kPlusPassword[] = "p>>>";
using rzetest::kPassword;

// Checks the Basic and Digest access modes end to end with curl, then the users table and the
// Digest parameter parser by direct calls. Serve() comes first in each server case: it fills
// users_, puts the same mode and table on a handler and on the www folder, and listens last. Under
// Digest, Nonce() takes the nonce from a challenge so that DigestValue() can build answers for a
// chosen nonce, method or path. The output cases keep what was printed and logged, and search it
// afterwards for passwords or responses.
class HttpAuthTest : public HttpServerTest {
  protected:
    // A handler behind the access mode, and the folder behind the same.
    void Serve(uint32_t access) {
        users_ = RZ_HTTPServer_CreateAccessUsers(RZ_MemAlloc_OS());
        ASSERT_NE(users_, nullptr);
        ASSERT_EQ(users_->addUser(users_, "admin", kPassword), 0);
        ASSERT_EQ(users_->addUser(users_, "plus", kPlusPassword), 0);
        ASSERT_NE(Create(), nullptr);
        ASSERT_EQ(server_->addCGI(server_, "/cgi-bin/secret", access, users_, Echo, nullptr), 0);
        ASSERT_EQ(server_->setRcPath(server_, www_.c_str(), access, users_), 0);
        ASSERT_TRUE(Listen());
    }

    // The nonce of the server, from its challenge.
    std::string Nonce() {
        // A request without credentials is refused with the challenge that carries the nonce, so
        // this works under Digest access alone.
        auto challenge = Curl(Url("/cgi-bin/secret"));
        std::smatch m;
        // The match results point into this string, so it has to be a named variable that outlives
        // m.
        std::string text = challenge.options["WWW-Authenticate"];
        EXPECT_TRUE(std::regex_match(
            text, m,
            std::regex(R"re(Digest realm="nginx", algorithm="MD5", nonce="([0-9a-f]{24})")re")))
            << text;
        // After a failed match m is empty and the result is "", which the callers' check for 24
        // characters turns into a stop.
        return m.size() > 1 ? m[1].str() : "";
    }
};

TEST_F(HttpAuthTest, BasicChallengesRefusesAndAdmits) {
    Serve(RZ_HTTP_ACCESS_BSC);
    // "Sesame" is the start of the real password, so that row fails if the comparison stops early.
    // The plus row is in single quotes because the shell would read ">" as a redirection. With
    // --digest curl finds no Digest challenge to answer, so the 401 stands.
    const struct {
        const char* name;
        std::string args;
        int status;
    } cases[] = {
        {"no credentials", "", 401},
        {"wrong password", "-u admin:wrong", 401},
        {"unknown user", "-u nobody:" + std::string(kPassword), 401},
        {"password prefix", "-u admin:Sesame", 401},
        {"right", "-u admin:" + std::string(kPassword), 200},
        {"plus in Base64", "-u 'plus:" + std::string(kPlusPassword) + "'", 200},
        {"digest offered", "--digest -u admin:" + std::string(kPassword), 401},
    };
    // The handler and the folder are registered by separate calls, so each row is tried against
    // both.
    for (const char* path : {"/cgi-bin/secret", "/x.txt"}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(path) + ": " + c.name);
            auto answer = Curl(c.args + " " + Url(path));
            EXPECT_EQ(answer.status, c.status);
            if (c.status == 401) {
                EXPECT_EQ(answer.options["WWW-Authenticate"], "Basic realm=\"nginx\"");
            } else {
                EXPECT_EQ(answer.body,
                          std::string(path) == "/x.txt" ? "top file" : "GET /cgi-bin/secret|");
            }
        }
    }
}

TEST_F(HttpAuthTest, DigestWithCurlPassesAndForeignAnswersFail) {
    Serve(RZ_HTTP_ACCESS_DGST);
    std::string nonce = Nonce();
    ASSERT_EQ(nonce.size(), 24u);
    EXPECT_EQ(Nonce(), nonce);  // one nonce for the server's life

    // curl is challenged first and then repeats the request with an answer. ParseCurl() keeps the
    // last head, so the status here is that of the second request, not the first 401.
    auto right = Curl("--digest -u admin:" + std::string(kPassword) + " " + Url("/cgi-bin/secret"));
    EXPECT_EQ(right.status, 200);
    EXPECT_EQ(right.body, "GET /cgi-bin/secret|");
    EXPECT_EQ(Curl("--digest -u admin:" + std::string(kPassword) + " " + Url("/x.txt")).body,
              "top file");
    EXPECT_EQ(Curl("--digest -u admin:nope " + Url("/cgi-bin/secret")).status, 401);
    // Plain -u makes curl send Basic credentials, which Digest access refuses even though the
    // password is right.
    EXPECT_EQ(Curl("-u admin:" + std::string(kPassword) + " " + Url("/cgi-bin/secret")).status,
              401);

    // The first row proves that DigestValue() computes what the server expects; without it the
    // refusals below could have any cause. Each later row spoils one thing. In the method row the
    // response covers "POST:/x.txt" while curl sends GET, so the server hashes "GET:/x.txt" and
    // the two differ.
    const struct {
        const char* name;
        std::string value;
        std::string path;
        int status;
    } crafted[] = {
        {"computed here", DigestValue("admin", kPassword, nonce, "GET", "/cgi-bin/secret"),
         "/cgi-bin/secret", 200},
        {"foreign nonce",
         DigestValue("admin", kPassword, "0123456789abcdef01234567", "GET", "/cgi-bin/secret"),
         "/cgi-bin/secret", 401},
        {"answer for another path", DigestValue("admin", kPassword, nonce, "GET", "/x.txt"),
         "/cgi-bin/secret", 401},
        {"answer for another method", DigestValue("admin", kPassword, nonce, "POST", "/x.txt"),
         "/x.txt", 401},
        {"missing response",
         "Digest username=\"admin\", realm=\"nginx\", nonce=\"" + nonce + "\", uri=\"/x.txt\"",
         "/x.txt", 401},
    };
    for (const auto& c : crafted) {
        SCOPED_TRACE(c.name);
        // Single quotes keep the double quotes and blanks of the value together as one shell
        // argument.
        auto answer = Curl("-H '" + std::string("Authorization: ") + c.value + "' " + Url(c.path));
        EXPECT_EQ(answer.status, c.status);
    }
}

TEST_F(HttpAuthTest, UnknownAccessModeAnswers400) {
    // Registration accepts the unknown mode, as Serve() asserts; it is refused when a request
    // arrives, with 400 rather than a 401 challenge.
    Serve(0x1234);
    LogCapture& log = Log();
    log.Clear();
    auto answer = Curl("-u admin:" + std::string(kPassword) + " " + Url("/cgi-bin/secret"));
    EXPECT_EQ(answer.status, 400);
    // These are module lines, present because the fixture's ModuleLevel() is debug.
    EXPECT_TRUE(log.Has("Unsupported Authorized Method."));
    EXPECT_TRUE(log.Has("User Authorized( Access = 0x00001234 ) Failed."));
}

// Every line the server printed or logged during Basic and Digest logins,
// right and wrong, at debug level: neither password appears.
TEST_F(HttpAuthTest, PasswordsNeverReachTheOutput) {
    // Both results outlive the block below, so the checks run after the captures have ended and
    // gtest's own failure messages, which go to standard output, are not mixed in.
    std::string printed;
    std::vector<std::string> lines;
    {
        StdoutCapture out;
        LogCapture& log = Log();
        log.Clear();
        for (uint32_t access : {RZ_HTTP_ACCESS_BSC, RZ_HTTP_ACCESS_DGST}) {
            Serve(access);
            // The last entry is a wrong password that contains the right one, so a search for
            // kPassword also finds a logged failed attempt.
            for (const std::string& credentials :
                 {"admin:" + std::string(kPassword), "plus:" + std::string(kPlusPassword),
                  "admin:" + std::string(kPassword) + "x"}) {
                // With --anyauth curl asks without credentials first and then uses the method the
                // server offers, so the same line exercises both modes.
                Curl("--anyauth -u '" + credentials + "' " + Url("/cgi-bin/secret"));
                Curl("--anyauth -u '" + credentials + "' " + Url("/x.txt"));
            }
            // Serve() overwrites server_ and users_, and TearDown() frees just the last pair, so
            // each round frees its own. The server goes first because its handler and folder were
            // registered with the table.
            RZ_HTTPServer_Free(&server_);
            RZ_HTTPServer_FreeAccessUsers(&users_);
        }
        lines = log.Texts();
        printed = out.Finish();
    }
    // These two lines show that logins really were logged under both modes; an empty log would
    // pass the search below without proving anything.
    EXPECT_TRUE(std::find(lines.begin(), lines.end(), "Try Authorize( username = \"admin\" ).") !=
                lines.end());
    EXPECT_TRUE(std::find(lines.begin(), lines.end(), "Ask Digest Authorization.") != lines.end());
    for (const char* secret : {kPassword, kPlusPassword}) {
        SCOPED_TRACE(secret);
        EXPECT_EQ(printed.find(secret), std::string::npos);
        for (const std::string& line : lines) {
            EXPECT_EQ(line.find(secret), std::string::npos) << line;
        }
    }
}

// The nonce lasts the server's life, so a Digest response is a credential
// of its own: whoever reads it can send the same request again. Neither an
// accepted answer nor one refused here (valid for another method) may
// reach the log or standard output at debug level.
TEST_F(HttpAuthTest, DigestResponsesNeverReachTheOutput) {
    Serve(RZ_HTTP_ACCESS_DGST);
    const std::string nonce = Nonce();
    ASSERT_EQ(nonce.size(), 24u);
    const std::string a1 = rzetest::Md5Hex("admin:nginx:" + std::string(kPassword));
    // curl sends GET in both rows. The second response is therefore refused here, yet it would be
    // right for a POST to the same path.
    const struct {
        const char* name;
        std::string method, uri;
        int status;
    } cases[] = {
        {"accepted", "GET", "/cgi-bin/secret", 200},
        {"valid for another method", "POST", "/x.txt", 401},
    };
    std::string printed;
    std::vector<std::string> lines;
    {
        StdoutCapture out;
        LogCapture& log = Log();
        log.Clear();
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            const std::string value = DigestValue("admin", kPassword, nonce, c.method, c.uri);
            auto answer = Curl("-H 'Authorization: " + value + "' " + Url(c.uri));
            EXPECT_EQ(answer.status, c.status);
        }
        lines = log.Texts();
        printed = out.Finish();
    }
    // Compares just the start of the line; what follows the realm is left open here and is covered
    // by the search below.
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& line) {
        return line.rfind("Try Authorize( username = \"admin\", realm = \"nginx\"", 0) == 0;
    }));
    // The literals join into one line with two runs of 32 asterisks, the length of an MD5 in hex,
    // so a failed comparison shows neither digest.
    EXPECT_TRUE(std::find(lines.begin(), lines.end(),
                          "Digest Failed ( ********************************/"
                          "******************************** ).") != lines.end());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string a2 = rzetest::Md5Hex(c.method + ":" + c.uri);
        // Rebuilds the response that DigestValue() sent: MD5 of a1, nonce and a2 joined by colons.
        // The bare hex is searched for, so it is found in whatever text surrounds it.
        const std::string response = rzetest::Md5Hex(a1 + ":" + nonce + ":" + a2);
        EXPECT_EQ(printed.find(response), std::string::npos);
        for (const std::string& line : lines) {
            EXPECT_EQ(line.find(response), std::string::npos) << line;
        }
    }
}

TEST(HttpAccessUsers, TableAndDirectVerification) {
    LogCapture log;
    HTTPAccessUsers* users = RZ_HTTPServer_CreateAccessUsers(nullptr);
    ASSERT_NE(users, nullptr);
    EXPECT_STREQ(users->typeName(users), "HTTPAccessUsers");
    // Before the first addUser() there is no set to search: dropUser() returns -1 and logs the
    // failed null check.
    EXPECT_EQ(users->dropUser(users, "x"), -1);
    EXPECT_TRUE(log.Has(Expect("HTTPAccessUsers_dropUser", "(((void *)0)) !=Privated->user_sets")));
    // hasUser() is given no buffer size, so the buffer must hold the longest password the table
    // accepts: 31 characters and the terminator.
    char password[32];
    EXPECT_EQ(users->hasUser(users, "admin", password), 0);
    // An empty password is a valid entry; the return value, not the text, tells a known user from
    // an unknown one.
    EXPECT_EQ(users->addUser(users, "admin", ""), 0);
    EXPECT_EQ(users->hasUser(users, "admin", password), 1);
    EXPECT_STREQ(password, "");
    // Adding an existing name replaces its password.
    EXPECT_EQ(users->addUser(users, "admin", "second"), 0);
    EXPECT_EQ(users->hasUser(users, "admin", password), 1);
    EXPECT_STREQ(password, "second");
    // Too long to keep whole: refused rather than cut.
    EXPECT_EQ(users->addUser(users, std::string(32, 'u').c_str(), "p"), -1);
    EXPECT_EQ(users->addUser(users, "u", std::string(32, 'p').c_str()), -1);
    // The limit from the other side: 31 characters plus the terminator fill 32 bytes, for the name
    // and the password alike.
    EXPECT_EQ(users->addUser(users, std::string(31, 'u').c_str(), std::string(31, 'p').c_str()), 0);
    log.Clear();
    EXPECT_EQ(users->hasUser(users, nullptr, password), 0);
    EXPECT_EQ(users->hasUser(users, "admin", nullptr), 0);
    EXPECT_TRUE(log.Has(Expect("HTTPAccessUsers_hasUser", "(((void *)0)) != username")));
    EXPECT_TRUE(log.Has(Expect("HTTPAccessUsers_hasUser", "(((void *)0)) != passphrase")));

    char encoded[64];
    // The length is passed by hand and must match the text: 12 for "admin:second", 11 for
    // "admin:secon" further down.
    RZ_Base64_EncodeV2("admin:second", 12, encoded, sizeof encoded);
    std::string basic = std::string("Basic ") + encoded;
    EXPECT_EQ(users->verify(users, "GET", "nginx", "n", basic.c_str()), 1);
    // The scheme name is matched without regard to case.
    EXPECT_EQ(users->verify(users, "GET", "nginx", "n", ("basic " + std::string(encoded)).c_str()),
              1);
    EXPECT_EQ(users->verifyEx(users, nullptr, "GET", "nginx", "n", nullptr, basic.c_str()), 1);
    RZ_Base64_EncodeV2("admin:secon", 11, encoded, sizeof encoded);
    EXPECT_EQ(users->verify(users, "GET", "nginx", "n", (std::string("Basic ") + encoded).c_str()),
              0);
    EXPECT_EQ(users->verify(users, "GET", "nginx", "n", "Basic %%%"), 0);
    log.Clear();
    EXPECT_EQ(users->verify(users, "GET", "nginx", "n", "Bearer abc"), 0);
    EXPECT_TRUE(log.Texts().empty());  // module lines print only when registered
    RZ_Log()->setModuleLevel("HTTPServer", RZ_LOG_DEBUG);
    EXPECT_EQ(users->verify(users, "GET", "nginx", "n", "Bearer abc"), 0);
    EXPECT_TRUE(log.Has("Unknown Authorized Method."));
    // The module registry is shared by the whole process, so the level is put back for the tests
    // that follow.
    RZ_Log()->setModuleLevel("HTTPServer", RZ_LOG_NONE);

    EXPECT_EQ(users->dropUser(users, "admin"), 0);
    EXPECT_EQ(users->hasUser(users, "admin", password), 0);
    EXPECT_EQ(RZ_HTTPServer_FreeAccessUsers(&users), 0);
    EXPECT_EQ(users, nullptr);
    // The first call set the pointer to null; freeing again reports -1.
    EXPECT_EQ(RZ_HTTPServer_FreeAccessUsers(&users), -1);
}

TEST(HttpDigestParams, QuotedAndPlainValues) {
    // Sixteen bytes hold 15 characters and the terminator, so the 17-character response below
    // cannot fit, while the other values do.
    char out[16];
    const char* value =
        "Digest username=\"ad\\\"min\", realm=nginx,uri=\"/a,b\" , response=\"0123456789abcdef0\"";
    // The escaped quote does not end the value, and its backslash is dropped: ad\"min becomes
    // ad"min.
    ASSERT_EQ(rze_digest_param(value, "username", out, sizeof out), 0);
    EXPECT_STREQ(out, "ad\"min");
    // Names are matched without regard to case, and an unquoted value ends at the comma.
    ASSERT_EQ(rze_digest_param(value, "REALM", out, sizeof out), 0);
    EXPECT_STREQ(out, "nginx");
    // A comma inside quotes belongs to the value, and the blank after the closing quote does not
    // hide the parameter that follows.
    ASSERT_EQ(rze_digest_param(value, "uri", out, sizeof out), 0);
    EXPECT_STREQ(out, "/a,b");
    EXPECT_EQ(rze_digest_param(value, "response", out, sizeof out), -1);  // too long
    EXPECT_EQ(rze_digest_param(value, "nonce", out, sizeof out), -1);
    // A quote that is never closed and a scheme other than Digest both give -1, just like a
    // missing name.
    EXPECT_EQ(rze_digest_param("Digest username=\"open", "username", out, sizeof out), -1);
    EXPECT_EQ(rze_digest_param("Basic username=\"a\"", "username", out, sizeof out), -1);
}

}  // namespace
