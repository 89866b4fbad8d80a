// The Bluetooth self-test result and the DANA identity request against the
// simulator: replies, failures and the texts the operator sees.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <thread>
#include <vector>

#include "custom/singlechecks.h"
#include "custom_fixture.h"
#include "loaded_budgets.h"
#include "session/prompts.h"

namespace customtest {
namespace {

// Checks four single-item tests of the session: the Bluetooth result, the DANA request, the
// G-sensor angles and the battery dialog. The first three are answered by scripted GET replies,
// where Answer replaces the route of the case before. The battery test needs no reply; it installs
// a prompt that plays the operator. State that the session keeps between calls, such as the
// G-sensor reference and the battery verdict, is set back by the tests before each run.
constexpr char kBluetooth[] = "/netsdk/V2/Stat/BlueToothResult";
constexpr char kDanale[] = "/cgi-bin/danale_uid.cgi";
constexpr char kGsensor[] = "/netsdk/system/module/gsensor";

// std::to_string writes six decimals, so 10 is sent as 10.000000. Whole numbers come back
// unchanged, which lets the stored reference be compared exactly.
camsim::Reply Angles(double x, double y, double z) {
    return camsim::Reply::Json("{\"angles\":{\"anglesX\":" + std::to_string(x) + ",\"anglesY\":" +
                               std::to_string(y) + ",\"anglesZ\":" + std::to_string(z) + "}}");
}

class SingleChecks : public RecordedOutputTest {
  protected:
    void SetUp() override {
        RecordedOutputTest::SetUp();
        UseLoadedMachineBudgets();
        session_->m_sDevSerial = "QVSIM000000000001";
    }
    void Answer(const char* path, camsim::Reply reply) {
        Answer(path, std::vector<camsim::Reply>{std::move(reply)});
    }
    // The replies are served in order, one per request, so a list describes successive readings of
    // the sensor.
    void Answer(const char* path, std::vector<camsim::Reply> replies) {
        camera_.ClearRoutes();
        camera_.AddRoute(camsim::Route::Scripted("GET", path, std::move(replies)));
    }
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
        // A boolean reads by its integer value, as the camera's own parser takes it.
        {"true", camsim::Reply::Json(R"({"BlueToothResult":true})"), true, 1,
         "session:蓝牙模块测试结果：测试合格"},
        {"false", camsim::Reply::Json(R"({"BlueToothResult":false})"), true, 0,
         "session:蓝牙模块测试结果：测试不通过"},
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
        // 7 is neither pass nor fail, so a 0 afterwards proves that the method sets the value even
        // when the read fails.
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
    // Only the outcome of the request counts; the body is not examined.
    EXPECT_EQ(session_->ReadDanaleUid(), 1);
    Answer(kDanale, camsim::Reply::Text(404, "no"));
    EXPECT_EQ(session_->ReadDanaleUid(), 0);
    // The simulator is stopped last, because no later request in this test could be answered.
    camera_.Stop();
    EXPECT_EQ(session_->ReadDanaleUid(), 0) << "nothing listening";
}

// Moved means two readings in a row differ by at least 10 degrees on all
// three axes; a reading that is not moved becomes the new reference, and
// the very first reading (reference all 0) never passes.
TEST_F(SingleChecks, GsensorReadings) {
    using Angles3 = std::array<double, 3>;
    const struct {
        const char* name;
        std::vector<camsim::Reply> replies;
        // One code per call: 0 moved, 1 request refused, 2 not JSON, 3 not moved, 4 no angles
        // object, 5 an angle missing or not a number.
        std::vector<int> results;
        // The reference after the last call. A passing reading is not stored: 10,20,30 followed by
        // 21,31,41 leaves 10,20,30. In the next case the second reading moves y by only 5, so
        // 21,25,41 becomes the reference, and the third differs from it by 10 on each axis and
        // passes.
        Angles3 stored;
    } cases[] = {
        {"moved", {Angles(10, 20, 30), Angles(21, 31, 41)}, {3, 0}, {10, 20, 30}},
        {"one axis short",
         {Angles(10, 20, 30), Angles(21, 25, 41), Angles(31, 35, 51)},
         {3, 3, 0},
         {21, 25, 41}},
        {"exactly 10 and backwards", {Angles(10, 20, 30), Angles(0, 30, 20)}, {3, 0}, {10, 20, 30}},
        {"first reading far from 0", {Angles(15, 15, 15)}, {3}, {15, 15, 15}},
        {"not JSON", {camsim::Reply::Text(200, "angles")}, {2}, {0, 0, 0}},
        {"no angles", {camsim::Reply::Json(R"({"anglesX":1})")}, {4}, {0, 0, 0}},
        {"angles not an object", {camsim::Reply::Json(R"({"angles":5})")}, {4}, {0, 0, 0}},
        {"an angle missing",
         {camsim::Reply::Json(R"({"angles":{"anglesX":11,"anglesY":12}})")},
         {5},
         {0, 0, 0}},
        {"an angle as text",
         {camsim::Reply::Json(R"({"angles":{"anglesX":11,"anglesY":12,"anglesZ":"13"}})")},
         {5},
         {0, 0, 0}},
        {"refused", {camsim::Reply::Text(404, "no")}, {1}, {0, 0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Answer(kGsensor, c.replies);
        camera_.Log().Clear();
        sink_.lines.clear();
        // The reference belongs to the session, so without this the first reading of a case would
        // be compared with the last case's angles.
        session_->m_dGsensorReference = {};
        std::vector<int> results;
        for (std::size_t i = 0; i < c.results.size(); ++i) {
            results.push_back(session_->GetGsensorAngles());
        }
        EXPECT_EQ(results, c.results);
        EXPECT_EQ(session_->m_dGsensorReference, c.stored);
        // Only a refused request is shown to the operator with this text; the other failure codes
        // must not produce it.
        EXPECT_EQ(sink_.Count("status:G-Sensor接口获取失败"), c.results[0] == 1 ? 1 : 0);
        EXPECT_EQ(Requests().front(), std::string("GET ") + kGsensor);
    }
}

// The battery dialog opens through the prompt seam on the calling thread
// with the camera's address and port, only while bTestBattery is on; a
// dialog that ends without a verdict fails the item instead of leaving it
// waiting.
TEST_F(SingleChecks, BatteryChipDialog) {
    struct Opened {
        std::thread::id thread;
        std::string ip, port;
    };
    std::vector<Opened> opened;
    int verdict = 0;
    OperatorPrompts prompts;
    // Captures by reference, so the loop below can change the verdict between runs without
    // installing the prompt again. A negative verdict plays a dialog that is closed without an
    // answer.
    prompts.battery = [&](CDevTestSession& s) {
        Opened o;
        o.thread = std::this_thread::get_id();
        s.GetDeviceAddress(o.ip, o.port);
        opened.push_back(o);
        if (verdict >= 0) {
            s.SetBatteryVerdict(verdict);
        }
        return 1;
    };
    SetOperatorPrompts(prompts);

    WriteIni({"[NewParam]", "bTestBattery=0"});
    session_->m_nBatteryChipResult = -1;
    session_->TestBatteryChip();
    EXPECT_TRUE(opened.empty());
    EXPECT_EQ(session_->bBatteryChip.load(), 0);
    EXPECT_EQ(sink_.Count("status:开始检测电池管理芯片-充放电功能"), 0);

    // 2 switches the item on as well, and bBatteryChip then reads 1, not the configured number.
    WriteIni({"[NewParam]", "bTestBattery=2"});
    for (int answer : {0, -1}) {
        SCOPED_TRACE(answer);
        verdict = answer;
        session_->m_nBatteryChipResult = -1;
        session_->TestBatteryChip();
        EXPECT_EQ(session_->bBatteryChip.load(), 1);
        // The result starts at -1, meaning still open. Verdict 0 is stored as it is; without a
        // verdict it must turn into 1, a failure.
        EXPECT_EQ(session_->m_nBatteryChipResult.load(), answer == 0 ? 0 : 1);
    }
    // An assertion that stops the test, since the lines below index into the list.
    ASSERT_EQ(opened.size(), 2u);
    EXPECT_EQ(opened[0].thread, std::this_thread::get_id());
    EXPECT_EQ(opened[0].ip, "127.0.0.1");
    EXPECT_EQ(opened[0].port, camera_.PortText());
    EXPECT_EQ(sink_.Count("status:开始检测电池管理芯片-充放电功能"), 2);
    // The installed prompt refers to local variables of this test, so it must be replaced before
    // they go out of scope.
    SetOperatorPrompts(OperatorPrompts{});
}

}  // namespace
}  // namespace customtest
