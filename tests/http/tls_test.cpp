// The transport's HTTPS path (for the platform requests of a later module):
// peer verification stays on, so only a server signed by the given CA
// answers; any other is a send failure before a byte of the request leaves.
#include <gtest/gtest.h>

#include <memory>

#include "common/httptransport.h"
#include "http_fixture.h"
#include "qvtest/files.h"
#include "tls_server.h"

namespace {

class Tls : public httptest::HttpTest {
  protected:
    void SetUp() override {
        HttpTest::SetUp();
        server_ = std::make_unique<qvtest::TlsServer>(tmp_.path());
        ASSERT_TRUE(server_->Ok()) << server_->Error();
        ASSERT_TRUE(qvtest::WriteFile(server_->WwwFolder() + "/hello.txt", "hello\n"));
        const std::string url = server_->Url("hello.txt");  // https://127.0.0.1:<port>/hello.txt
        const size_t colon = url.rfind(':');
        port_ = static_cast<uint16_t>(std::stoul(url.substr(colon + 1)));
    }
    qvcommon::HttpOutcome Fetch(const std::string& caFile) {
        qvcommon::HttpRequestSpec spec;
        spec.https = true;
        spec.caFile = caFile;
        spec.host = "127.0.0.1";
        spec.port = port_;
        spec.target = "/hello.txt";
        // Roomy: the handshake counts against the connect budget, and openssl
        // s_server on a loaded machine is no quick peer. No budget is judged
        // here: the wrong CA fails at once, in the handshake.
        spec.budgets = httptest::Budgets(10000);
        qvcommon::HttpTransport transport(false);
        return transport.Perform(spec);
    }
    std::unique_ptr<qvtest::TlsServer> server_;
    uint16_t port_ = 0;
};

TEST_F(Tls, OnlyAServerOfTheGivenCaAnswers) {
    const qvcommon::HttpOutcome good = Fetch(server_->CaFile());
    EXPECT_EQ(good.phase, qvcommon::HttpPhase::Complete);
    EXPECT_EQ(good.status, 200);
    EXPECT_EQ(good.body, "hello\n");
    const qvcommon::HttpOutcome other = Fetch(server_->OtherCaFile());
    EXPECT_EQ(other.phase, qvcommon::HttpPhase::SendFailed);
    EXPECT_EQ(other.error, qvcommon::kHttpErrSecureFailure);
}

}  // namespace
