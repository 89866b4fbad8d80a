// Interop with a real HTTPS server: Debian's lighttpd with mod_openssl and
// the test CA's certificate, Basic authorisation from its user file, and a
// small python3 CGI that answers the platform's JSON.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "lighttpd_server.h"
#include "platform/httppostbycurl.h"
#include "platform/platformform.h"
#include "platform_fixture.h"
#include "qvtest/files.h"

namespace platformtest {
namespace {

constexpr const char* kCgi =
    "import os, sys\n"
    "n = int(os.environ.get('CONTENT_LENGTH') or 0)\n"
    "body = sys.stdin.buffer.read(n)\n"
    "ctype = os.environ.get('CONTENT_TYPE', '')\n"
    "sys.stdout.write('Content-Type: application/json\\r\\n\\r\\n')\n"
    "sys.stdout.write('{\"ack\":\"200\",\"desc\":\"\",\"data\":\"cgi %d %s\"}' % (len(body), "
    "ctype))\n";

using Interop = PlatformTest;

TEST_F(Interop, LighttpdWithTlsAndACgi) {
    WriteSecrets(SecretsText(kSignKey, kToolId, "admin", "pw-dummy1"));
    qvcommon::HttpBudgets budgets;  // a server and a CGI start on a busy machine
    budgets.connectMs = 10000;
    budgets.sendMs = 10000;
    budgets.receiveMs = 10000;
    qvplatform::test::SetPlatformBudgets(budgets);
    const std::string folder = tmp_.Path("lighttpd");
    ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
    ASSERT_EQ(::mkdir((folder + "/www").c_str(), 0755), 0);
    ASSERT_TRUE(qvtest::WriteFile(folder + "/www/platform.py", kCgi));
    const std::string extra =
        "server.modules += (\"mod_openssl\", \"mod_cgi\", \"mod_rewrite\")\n"
        "ssl.engine = \"enable\"\n"
        "ssl.pemfile = \"" +
        sim_->Certs().serverCert + "\"\nssl.privkey = \"" + sim_->Certs().serverKey +
        "\"\n"
        "cgi.assign = (\".py\" => \"/usr/bin/python3\")\n"
        "url.rewrite-once = (\"^/+CollectDeviceOwnership/.*\" => \"/platform.py\")\n";
    httptest::LighttpdServer server(folder, "admin", "pw-dummy1", extra);
    ASSERT_TRUE(server.Ok()) << server.Error();
    const std::string base = "https://127.0.0.1:" + server.PortText();

    std::string reply;
    EXPECT_EQ(HttpPostByCurl(base, "CollectDeviceOwnership/deviceOwneDataUploadCms", "a=1", reply),
              0);
    EXPECT_EQ(reply, R"({"ack":"200","desc":"","data":"cgi 3 application/x-www-form-urlencoded"})");
    std::string data, error;
    EXPECT_EQ(PostPlatformForm(base, "CollectDeviceOwnership/deviceOwneDataUploadCms", "ab=12",
                               data, error),
              0)
        << error;
    EXPECT_EQ(data, "cgi 5 application/x-www-form-urlencoded");
    // The server refuses a wrong account; the reply is judged by its ack.
    WriteSecrets(SecretsText(kSignKey, kToolId, "admin", "wrong"));
    EXPECT_EQ(PostPlatformForm(base, "CollectDeviceOwnership/deviceOwneDataUploadCms", "ab=12",
                               data, error),
              -2);
}

}  // namespace
}  // namespace platformtest
