// libcurl set-up and reply collection against a real TLS server on
// loopback: whole replies, the cap that fails explicitly, and peer
// verification that stays on.
#include "common/curlglue.h"

#include <curl/curl.h>
#include <gtest/gtest.h>

#include <random>

#include "qvtest/files.h"
#include "qvtest/temp_dir_fixture.h"
#include "tls_server.h"

namespace {

// The fixture starts a TLS server, the tests put files in its folder, and Fetch downloads them
// with a new curl handle per call. CountingCallback counts the parts and passes them on to
// CurlWriteCallback, which gathers them in the CurlReply inside Counted. The last test calls
// CurlWriteCallback directly, to give it exact part sizes without a server.
struct Counted {
    CurlReply reply;
    int parts = 0;
};

size_t CountingCallback(char* data, size_t size, size_t count, void* userp) {
    auto* c = static_cast<Counted*>(userp);
    ++c->parts;
    // The result must go back unchanged: libcurl treats a count that differs from the part's size
    // as a failed write and ends the transfer.
    return CurlWriteCallback(data, size, count, &c->reply);
}

CURLcode Fetch(const std::string& url, const std::string& caFile, Counted& out) {
    // libcurl's global set-up has to precede the first handle. Repeating the call is fine, as the
    // count of 1 checked below shows.
    CurlGlobalInitOnce();
    CURL* curl = curl_easy_init();
    if (curl == nullptr) {
        return CURLE_FAILED_INIT;
    }
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    // Peer verification stays at libcurl's default, which is on, so this file decides whether the
    // server is accepted.
    curl_easy_setopt(curl, CURLOPT_CAINFO, caFile.c_str());
    curl_easy_setopt(curl, CURLOPT_PROXY, "");  // loopback, never a proxy
    // The option takes a long, hence the suffix. A server that hangs fails the test after 20
    // seconds.
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, 20L);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, CountingCallback);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &out);
    CURLcode rc = curl_easy_perform(curl);
    CurlHandleCleanup(curl);
    return rc;
}

std::string RandomBytes(size_t n, unsigned seed) {
    // A fixed seed gives the same bytes on each run, so a failure can be repeated.
    std::mt19937 gen(seed);
    std::string s(n, '\0');
    for (char& c : s) {
        c = static_cast<char>(gen());
    }
    return s;
}

class CurlTest : public qvtest::TempDirTest {
  protected:
    void SetUp() override {
        server_ = std::make_unique<qvtest::TlsServer>(tmp_.path());
        ASSERT_TRUE(server_->Ok()) << server_->Error();
    }
    std::unique_ptr<qvtest::TlsServer> server_;
};

TEST_F(CurlTest, ReplyArrivesWholeInSeveralParts) {
    // libcurl normally hands over at most 16 KiB at a time, so 300 KiB must arrive in several
    // parts and the appending is really exercised.
    const std::string body = RandomBytes(300 * 1024, 1);
    ASSERT_TRUE(qvtest::WriteFile(server_->WwwFolder() + "/reply.bin", body));
    Counted got;
    ASSERT_EQ(Fetch(server_->Url("reply.bin"), server_->CaFile(), got), CURLE_OK);
    EXPECT_GT(got.parts, 1);
    EXPECT_FALSE(got.reply.overCap);
    // Comparing inside EXPECT_TRUE keeps a failure from printing 300 KiB of binary data.
    EXPECT_TRUE(got.reply.data == body) << "reply differs; " << got.reply.data.size() << " bytes";
    EXPECT_EQ(qvcommon::test::CurlGlobalInitCount(), 1);
}

TEST_F(CurlTest, ReplyOverTheCapFailsExplicitly) {
    ASSERT_TRUE(qvtest::WriteFile(server_->WwwFolder() + "/big.bin", RandomBytes(2 << 20, 2)));
    Counted got;
    EXPECT_EQ(Fetch(server_->Url("big.bin"), server_->CaFile(), got), CURLE_WRITE_ERROR);
    EXPECT_TRUE(got.reply.overCap);
    // The size may end below the cap, because the part that would pass it is refused whole.
    EXPECT_LE(got.reply.data.size(), CurlReply::kDefaultCap);
}

TEST_F(CurlTest, CertificateOfAnotherCaIsRefused) {
    ASSERT_TRUE(qvtest::WriteFile(server_->WwwFolder() + "/x.txt", "x"));
    Counted got;
    // The file exists and only the CA differs. The handshake fails before any HTTP data flows, so
    // the reply stays empty.
    EXPECT_EQ(Fetch(server_->Url("x.txt"), server_->OtherCaFile(), got),
              CURLE_PEER_FAILED_VERIFICATION);
    EXPECT_TRUE(got.reply.data.empty());
}

TEST(CurlWriteCallback, CapZeroPartsAndOverflow) {
    CurlReply reply;
    reply.cap = 10;
    char data[16] = "0123456789ABCDE";
    EXPECT_EQ(CurlWriteCallback(data, 1, 4, &reply), 4u);
    // The return value counts bytes, not items: 2 * 3 = 6, and 4 + 6 fills the cap of 10 without
    // passing it.
    EXPECT_EQ(CurlWriteCallback(data, 2, 3, &reply), 6u);  // exactly at the cap
    EXPECT_EQ(reply.data, "0123012345");
    EXPECT_FALSE(reply.overCap);
    // Zero is the full count of an empty part, so only overCap tells this result from a refusal.
    EXPECT_EQ(CurlWriteCallback(data, 1, 0, &reply), 0u);  // zero-length part
    EXPECT_FALSE(reply.overCap);
    EXPECT_EQ(CurlWriteCallback(data, 1, 1, &reply), 0u);  // one byte too many
    EXPECT_TRUE(reply.overCap);
    EXPECT_EQ(reply.data, "0123012345");  // nothing of the refused part

    CurlReply other;
    // The product does not fit in size_t. It must be refused before any copying, since data holds
    // only 16 bytes.
    EXPECT_EQ(CurlWriteCallback(data, SIZE_MAX / 2, 3, &other), 0u);  // size * count overflows
    EXPECT_TRUE(other.overCap);
    // Without a reply to fill, the callback returns 0 for a part of one byte, which libcurl takes
    // as a failed write.
    EXPECT_EQ(CurlWriteCallback(data, 1, 1, nullptr), 0u);
}

}  // namespace
