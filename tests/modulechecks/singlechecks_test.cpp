// The Bluetooth self-test result and the DANA identity request against the
// simulator: replies, failures and the texts the operator sees.
#include <gtest/gtest.h>

#include <string>

#include "custom/singlechecks.h"
#include "custom_fixture.h"

namespace customtest {
namespace {

constexpr char kBluetooth[] = "/netsdk/V2/Stat/BlueToothResult";
constexpr char kDanale[] = "/cgi-bin/danale_uid.cgi";

class SingleChecks : public CustomTest {
  protected:
    void SetUp() override {
        CustomTest::SetUp();
        session_->SetOutput(&sink_);
        session_->m_sDevSerial = "QVSIM000000000001";
    }
    void TearDown() override {
        session_->SetOutput(nullptr);
        CustomTest::TearDown();
    }
    void Answer(const char* path, camsim::Reply reply) {
        camera_.ClearRoutes();
        camera_.AddRoute(camsim::Route::Scripted("GET", path, {std::move(reply)}));
    }
    RecordingOutput sink_;
};

TEST_F(SingleChecks, BluetoothResults) {
    const struct {
        const char* name;
        camsim::Reply reply;
        bool read;
        std::uint8_t passed;
        const char* text;  // "status:..." or "session:..."
    } cases[] = {
        {"passed", camsim::Reply::Json(R"({"BlueToothResult":1})"), true, 1,
         "session:蓝牙模块测试结果：测试合格"},
        {"failed", camsim::Reply::Json(R"({"BlueToothResult":2})"), true, 0,
         "session:蓝牙模块测试结果：测试不通过"},
        {"missing", camsim::Reply::Json(R"({"result":1})"), false, 0,
         "status:获取蓝牙模块测试结果失败 (NULL)"},
        {"a text", camsim::Reply::Json(R"({"BlueToothResult":"1"})"), false, 0,
         "status:获取蓝牙模块测试结果失败 (NULL)"},
        {"not JSON", camsim::Reply::Text(200, "ok"), false, 0,
         "status:获取蓝牙模块测试结果失败 (NULL)"},
        {"not found", camsim::Reply::Text(404, "no"), false, 0,
         "status:获取蓝牙模块测试结果失败 (Code:404)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Answer(kBluetooth, c.reply);
        sink_.lines.clear();
        std::uint8_t passed = 7;
        EXPECT_EQ(session_->GetBluetoothResult(passed), c.read);
        EXPECT_EQ(passed, c.passed);
        EXPECT_EQ(sink_.Count(c.text), 1);
    }
    Answer(kBluetooth, camsim::Reply::Json(R"({"BlueToothResult":1})"));
    sink_.lines.clear();
    std::uint8_t passed = 0;
    session_->GetBluetoothResult(passed);
    EXPECT_EQ(
        sink_.Count("session:sn: QVSIM000000000001 = 获取(中性)蓝牙模块测试结果，url：/netsdk/"
                    "V2/Stat/BlueToothResult，ret：0，result：{\"BlueToothResult\":1}"),
        1);
}

TEST_F(SingleChecks, DanaleUid) {
    Answer(kDanale, camsim::Reply::Text(200, "anything at all"));
    EXPECT_EQ(session_->ReadDanaleUid(), 1);
    Answer(kDanale, camsim::Reply::Text(404, "no"));
    EXPECT_EQ(session_->ReadDanaleUid(), 0);
    camera_.Stop();
    EXPECT_EQ(session_->ReadDanaleUid(), 0) << "nothing listening";
}

}  // namespace
}  // namespace customtest
