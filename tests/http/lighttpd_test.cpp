// Interop with a real server: Debian's lighttpd with Basic authorisation
// answers each family as a camera would (a file, 401 without the
// credential, its 404 page), and a file above the cap fails explicitly.
#include <gtest/gtest.h>

#include <memory>

#include "common/base64.h"
#include "common/curlglue.h"
#include "common/httpauth.h"
#include "common/httpclient.h"
#include "http_fixture.h"
#include "lighttpd_server.h"
#include "qvtest/files.h"
#include "qvtest/gbk.h"

namespace {

using httptest::Family;
using Lines = std::vector<std::string>;

// Each test starts its own lighttpd with one small file and one just above the reply cap, then
// fetches through the camera, device and client families. Get hides how the families differ in
// taking their password, and the tests compare code, reply and log lines. ExpectLines consumes the
// log, so each call covers only what was written since the previous one, and its place between two
// requests matters.
constexpr char kPassword[] = "lt-pass-91c2";

class Lighttpd : public httptest::HttpTest {
  protected:
    void SetUp() override {
        // The base SetUp clears the program-wide credential, so it must run before the credential
        // is set at the end of this method.
        HttpTest::SetUp();
        server_ = std::make_unique<httptest::LighttpdServer>(tmp_.Path(""), "admin", kPassword);
        // A failed assertion here makes the test framework skip the test body, while TearDown
        // still runs.
        ASSERT_TRUE(server_->Ok()) << server_->Error();
        ASSERT_TRUE(qvtest::WriteFile(server_->WwwFolder() + "/small.txt", "hello\r\nworld\n"));
        // One byte more than the default cap, the smallest file that must fail.
        ASSERT_TRUE(qvtest::WriteFile(server_->WwwFolder() + "/big.bin",
                                      std::string(CurlReply::kDefaultCap + 1, 'b')));
        SetHttpAuthorization(Base64Encode(std::string("admin:") + kPassword).c_str());
    }
    void TearDown() override {
        server_.reset();
        HttpTest::TearDown();
    }
    httptest::CallResult Get(Family family, const char* path) {
        if (family != Family::Client) {
            return httptest::Call(family, "127.0.0.1", server_->PortText(), "GET", path, "",
                                  "kept");
        }
        // The client is built here because httptest::Call gives it an empty password, which this
        // server would answer with 401.
        HttpClient client("127.0.0.1", "admin", kPassword, nullptr, server_->Port());
        client.SetBudgets(httptest::ShortBudgets(3));
        httptest::CallResult r;
        r.reply = "kept";
        r.result = client.Get(path, &r.reply);
        return r;
    }
    void ExpectLines(const Lines& want) {
        const Lines got = TakeLogLines();
        EXPECT_EQ(std::vector<qvtest::Gbk>(got.begin(), got.end()),
                  std::vector<qvtest::Gbk>(want.begin(), want.end()));
    }

    std::unique_ptr<httptest::LighttpdServer> server_;
};

TEST_F(Lighttpd, FileArrivesAsItsJoinedLines) {
    // The line feeds are gone and the carriage return stays: "hello\r\nworld\n" becomes
    // "hello\rworld". The camera and device replace the "kept" they were given, while the client
    // appends to it.
    EXPECT_EQ(Get(Family::Camera, "/small.txt").reply, "hello\rworld");
    EXPECT_EQ(Get(Family::Device, "small.txt").reply, "hello\rworld");
    const httptest::CallResult client = Get(Family::Client, "/small.txt");
    EXPECT_EQ(client.result, 200);
    EXPECT_EQ(client.reply, "kepthello\rworld");
    ExpectLines({});
}

TEST_F(Lighttpd, WithoutTheCredentialIs401) {
    // This affects the camera and device only. The client carries its own password, so its 401
    // needs a separate client with a wrong one.
    SetHttpAuthorization(nullptr);
    const httptest::CallResult camera = Get(Family::Camera, "/small.txt");
    EXPECT_EQ(camera.result, 401);
    EXPECT_EQ(camera.reply, "kept");
    // Read before the device request, so that only the camera's line is compared.
    ExpectLines({"2 = HTTP返回码： 401"});
    EXPECT_EQ(Get(Family::Device, "/small.txt").result, 401);
    HttpClient wrong("127.0.0.1", "admin", "wrong", nullptr, server_->Port());
    std::string page;
    EXPECT_EQ(wrong.Get("/small.txt", &page), 401);
    EXPECT_NE(page.find("401"), std::string::npos) << "the error page is appended";
}

TEST_F(Lighttpd, MissingFileGivesThe404AndItsPage) {
    EXPECT_EQ(Get(Family::Camera, "/missing.txt").result, 404);
    ExpectLines({"2 = HTTP返回码： 404"});
    EXPECT_EQ(Get(Family::Device, "/missing.txt").result, 404);
    const httptest::CallResult client = Get(Family::Client, "/missing.txt");
    EXPECT_EQ(client.result, 404);
    EXPECT_NE(client.reply.find("<title>404 Not Found</title>"), std::string::npos);
    // The joining of lines applies to an error page as well as to a file.
    EXPECT_EQ(client.reply.find('\n'), std::string::npos);
}

TEST_F(Lighttpd, FileAboveTheCapFailsExplicitly) {
    const httptest::CallResult camera = Get(Family::Camera, "/big.bin");
    EXPECT_EQ(camera.result, -1);
    EXPECT_EQ(camera.reply, "kept");
    ExpectLines({});
    // The same oversized file is reported in three ways: the camera gives -1 and logs nothing, the
    // device gives -4 and logs a line, and the client has a code of its own. The camera and client
    // replies still hold just "kept", so no partial data is passed on.
    EXPECT_EQ(Get(Family::Device, "/big.bin").result, -4);
    ExpectLines({"IP:127.0.0.1, PORT:" + server_->PortText() + ", ReadString Error = 122", ""});
    const httptest::CallResult client = Get(Family::Client, "/big.bin");
    EXPECT_EQ(client.result, qvcommon::kHttpErrReplyTooLarge);
    EXPECT_EQ(client.reply, "kept");
}

}  // namespace
