// The reference gateway plugin on the wire, loaded straight from its file:
// what it makes of a gateway that answers badly or not at all, and which
// addresses it binds an object to at all.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <string>

#include "camsim/camera.h"
#include "session/testdevice.h"

namespace wifitest {
namespace {

using camsim::Reply;

class GwsimWire : public ::testing::Test {
  protected:
    void SetUp() override {
        handle_ = ::dlopen(QV_GWSIM_PLUGIN, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(handle_, nullptr) << ::dlerror();
        create_ =
            reinterpret_cast<GetTestDeviceNVRObjectFn>(::dlsym(handle_, "GetTestDeviceNVRObject"));
        destroy_ = reinterpret_cast<DeleteTestDeviceNVRObjectFn>(
            ::dlsym(handle_, "DeleteTestDeviceNVRObject"));
        ASSERT_NE(create_, nullptr);
        ASSERT_NE(destroy_, nullptr);
        ASSERT_EQ(gateway_.Start("127.0.0.1"), 0);
        ASSERT_TRUE(create_(&device_, "127.0.0.1", gateway_.PortText().c_str(), "gwuser", "pw"));
        ASSERT_NE(device_, nullptr);
    }
    void TearDown() override {
        if (device_ != nullptr) {
            EXPECT_TRUE(destroy_(&device_));
        }
        gateway_.Stop();
        if (handle_ != nullptr) {
            ::dlclose(handle_);
        }
    }
    void Answer(const char* operation, Reply reply) {
        gateway_.ClearRoutes();
        gateway_.AddRoute(camsim::Route::Scripted("POST", std::string("/gwsim/") + operation,
                                                  {std::move(reply)}));
    }

    void* handle_ = nullptr;
    GetTestDeviceNVRObjectFn create_ = nullptr;
    DeleteTestDeviceNVRObjectFn destroy_ = nullptr;
    camsim::Camera gateway_;
    ITestDevice* device_ = nullptr;
};

// The reply cut `missing` bytes before its end.
Reply Truncated(std::string body, std::size_t missing) {
    Reply r = Reply::Json(std::move(body));
    std::size_t whole = 0;
    for (const camsim::WireSegment& segment : camsim::Serialise(r, false)) {
        whole += segment.bytes.size();
    }
    r.closeAfter = whole - missing;
    return r;
}

Reply Oversized() {
    return Reply::Json("{\"result\":0,\"text\":\"" + std::string(70 * 1024, 'x') + "\"}");
}

// Guards against a reply the plugin cannot read counting as a pass: only a
// whole reply with a whole-number result gives that result, and a text
// comes only with it.
TEST_F(GwsimWire, OnlyAWholeReadableReplyGivesItsResult) {
    const struct {
        const char* name;
        Reply reply;
        int result;
        const char* ssid;
    } cases[] = {
        {"passed", Reply::Json(R"({"result":0,"text":"GW-1"})"), 0, "GW-1"},
        {"failed", Reply::Json(R"({"result":3})"), 3, ""},
        {"fraction", Reply::Json(R"({"result":0.5,"text":"GW-1"})"), -1, ""},
        {"negative fraction", Reply::Json(R"({"result":-0.25})"), -1, ""},
        {"result as text", Reply::Json(R"({"result":"0","text":"GW-1"})"), -1, ""},
        {"huge result", Reply::Json(R"({"result":1e300})"), -1, ""},
        {"not JSON", Reply::Json("result=0"), -1, ""},
        {"truncated", Truncated(R"({"result":0,"text":"GW-1"})", 3), -1, ""},
        {"body shorter than its length",
         Reply::RawBytes("HTTP/1.1 200 OK\r\nContent-Length: 60\r\nConnection: close\r\n\r\n"
                         R"({"result":0,"text":"GW-1"})"),
         -1, ""},
        {"over the cap", Oversized(), -1, ""},
        {"refused login", Reply::Json(R"({"result":0,"text":"GW-1"})", 401), -1, ""},
        {"server error", Reply::Json(R"({"result":0,"text":"GW-1"})", 500), -1, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Answer("CheckSdCard", c.reply);
        EXPECT_EQ(device_->CheckSdCard(), c.result);
        Answer("GetHotspotSsid", c.reply);
        EXPECT_STREQ(device_->GetHotspotSsid(), c.ssid);
    }
}

// Guards the 4G state's meaning: -1 says "not a 4G device", so a gateway
// that could not be asked must give a value that says "not readable".
TEST_F(GwsimWire, AnUnanswered4GStateIsNeverNotA4GDevice) {
    Answer("Get4GState", Reply::Json(R"({"result":-1})"));
    EXPECT_EQ(device_->Get4GState(), -1);
    Answer("Get4GState", Reply::Json(R"({"result":2})"));
    EXPECT_EQ(device_->Get4GState(), 2);

    const auto unreadable = [](int state) { return state < -1 || state > 4; };
    Answer("Get4GState", Reply::Json("garbage"));
    EXPECT_PRED1(unreadable, device_->Get4GState());
    Answer("Get4GState", Truncated(R"({"result":0})", 2));
    EXPECT_PRED1(unreadable, device_->Get4GState());
    gateway_.SetMode(camsim::Mode::Refuse);
    EXPECT_PRED1(unreadable, device_->Get4GState());
    gateway_.SetMode(camsim::Mode::Silent);
    EXPECT_PRED1(unreadable, device_->Get4GState());  // after the plugin's 3 s
    gateway_.SetMode(camsim::Mode::Normal);
}

// Guards the account: an address or port that would make the URL point
// elsewhere (user info, a path, another port) binds no object, so the
// gateway's account never goes to another host.
TEST_F(GwsimWire, AddressesThatAreNoPlainHostBindNothing) {
    const std::string port = gateway_.PortText();
    const struct {
        const char* name;
        std::string ip;
        std::string port;
    } cases[] = {
        {"user info", "127.0.0.1@127.0.0.2", port},
        {"path in address", "127.0.0.2/x?", port},
        {"space", "127.0.0.1 ", port},
        {"port in address", "127.0.0.2:80", port},
        {"path in port", "127.0.0.1", port + "/x"},
        {"port not a number", "127.0.0.1", "http"},
        {"port zero", "127.0.0.1", "0"},
        {"port too big", "127.0.0.1", "65536"},
        {"signed port", "127.0.0.1", "+80"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ITestDevice* object = nullptr;
        EXPECT_FALSE(create_(&object, c.ip.c_str(), c.port.c_str(), "gwuser", "pw"));
        EXPECT_EQ(object, nullptr);
    }
    ITestDevice* object = nullptr;
    ASSERT_TRUE(create_(&object, "localhost", "65535", "gwuser", "pw"));
    EXPECT_TRUE(destroy_(&object));
}

}  // namespace
}  // namespace wifitest
