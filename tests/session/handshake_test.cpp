// The factory interface's handshake and TF format: the verify digest over
// the raw values with the station's secret constant, the camera's texts
// percent-encoded in the query, and the constant never in a file.
#include <string>
#include <vector>

#include "camsim/factory.h"
#include "qvtest/gbk.h"
#include "qvtest/programs.h"
#include "session_fixture.h"

namespace sessiontest {
namespace {

using camsim::Reply;
using camsim::Route;

// Gives each test a session that is already talking to the simulated camera, with an empty request
// log, so the counts and targets checked later come from the test's own calls.
class Handshake : public SessionTest {
  protected:
    void SetUp() override {
        SessionTest::SetUp();
        StartCamera();
        session_ = MakeSession();
        camera_.Log().Clear();
    }
    void TearDown() override {
        // The session goes first, before the base fixture takes down what the session was built
        // on.
        session_.reset();
        SessionTest::TearDown();
    }
    std::unique_ptr<CDevTestSession> session_;
};

// Computes the expected digest outside the program under test: both texts in upper case, then the
// constant unchanged. For "aBc-123z" and "r-1&x=1" the hashed text begins "ABC-123ZR-1&X=1". The
// empty end keeps a newline out of the result, so its length is exactly 32.
std::string PythonVerify(const std::string& nonce, const std::string& rid,
                         const std::string& constant) {
    qvtest::ProgramResult r = qvtest::RunProgram(
        {"python3", "-c",
         "import hashlib,sys; print(hashlib.md5((sys.argv[1].upper()+sys.argv[2].upper()+"
         "sys.argv[3]).encode()).hexdigest(), end='')",
         nonce, rid, constant});
    EXPECT_EQ(r.status, 0) << r.err;
    return r.out;
}

// Guards the digest and the query: python3's MD5 of the same texts, the
// request ID percent-encoded so "&x=1" cannot add a parameter.
TEST_F(Handshake, VerifyMatchesAnIndependentDigest) {
    const std::string nonce = "aBc-123z";
    const std::string rid = "r-1&x=1";
    camsim::SetHandshake(camera_.State(), nonce, rid, kDummyHandshake);
    EXPECT_EQ(session_->EnableFactoryTesting(), 1);
    EXPECT_EQ(session_->GetInterfaceVersion(), 1);
    EXPECT_EQ(session_->m_sInterVersion, "1.0.0");
    EXPECT_EQ(session_->GetFactoryNonce(), 1);
    EXPECT_EQ(session_->m_sRequestId, rid);
    EXPECT_EQ(session_->CheckFactoryInterface(), 1);
    const std::string verify = PythonVerify(nonce, rid, kDummyHandshake);
    ASSERT_EQ(verify.size(), 32u);
    // The digest takes the raw request ID, while the query carries it encoded: "&" as %26 and "="
    // as %3D.
    EXPECT_EQ(Targets(camera_).back(),
              "GET /NetSDK/Factory?cmd=CheckInterface&request_id=r-1%26x%3D1&verify=" + verify);

    // The camera now expects another constant while the session keeps its own, so the digests
    // differ and the check gives 0.
    camsim::SetHandshake(camera_.State(), nonce, rid, "Another-const1");
    EXPECT_EQ(session_->CheckFactoryInterface(), 0);
}

TEST_F(Handshake, NothingIsSentWithoutAUsableConstantOrWithLongTexts) {
    session_->m_sNonce = "n";
    session_->m_sRequestId = std::string(113, 'r');  // 1 + 113 + 14 = 128
    EXPECT_EQ(session_->CheckFactoryInterface(), 0);
    session_->m_sRequestId = std::string(112, 'r');   // 127: allowed
    EXPECT_EQ(session_->CheckFactoryInterface(), 0);  // the camera's nonce differs
    // Both calls above return 0, so the count is what tells them apart: the 128-character text was
    // never sent, the 127-character one was.
    EXPECT_EQ(camera_.Log().Count(), 1u);

    // The secrets now lack the handshake constant. The request ID still has its allowed length, so
    // the missing constant is what stops the request, and the log names it.
    WriteSecrets(std::string("SnLogKey=") + kDummyKey + "\n");
    camera_.Log().Clear();
    EXPECT_EQ(session_->CheckFactoryInterface(), 0);
    EXPECT_EQ(camera_.Log().Count(), 0u);
    EXPECT_EQ(LogCount("FactoryHandshakeConstant"), 1);
}

TEST_F(Handshake, FailuresAndTheFormat) {
    // The two replies are used in order: a 200 without a nonce gives 0 and a message box, then the
    // 404 comes back as the return value.
    camera_.AddRoute(Route::Scripted("GET", "/NetSDK/Factory?cmd=Getnonce",
                                     {Reply::Text(200, "none"), Reply::Text(404, "")}));
    EXPECT_EQ(session_->GetFactoryNonce(), 0);
    ASSERT_EQ(Boxes().size(), 1u);
    EXPECT_EQ(qvtest::Gbk(Boxes()[0].text), qvtest::Gbk("未能获得nonce数据，请检查网络后重试！"));
    EXPECT_EQ(Boxes()[0].caption, "");
    EXPECT_EQ(LogCount("Getnonce()返回值解析为空"), 1);
    EXPECT_EQ(session_->GetFactoryNonce(), 404);
    EXPECT_EQ(LogCount("获取nonce时返回失败(错误码404)"), 2);

    EXPECT_EQ(session_->FormatTfCard(), 0);
    // The format is sent with cmd=RecordStop and names its action in the body, so both parts are
    // compared.
    const camsim::Request last = camera_.Log().Snapshot().back();
    EXPECT_EQ(last.method + " " + last.target, "PUT /Netsdk/Factory?cmd=RecordStop");
    EXPECT_EQ(last.body, "{\"Action\":\"format\"}");
}

}  // namespace
}  // namespace sessiontest
