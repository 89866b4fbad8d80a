// Any camera replies to the main window's own camera operations, run by the
// flow's session in main-window mode: no crash, no leak, results in their
// documented sets, and no valid-area PUT after a read that did not parse.
//
// The first byte picks the operation: 0 the valid-area read, 1 the write
// with its read-back, 2 the device information. The rest is the session
// fuzzers' reply script (session_fuzz.h). The fuzz build has no GBK
// charset: only results are checked, never texts.
#include <string>

#include "session/sessionoutput.h"
#include "session_fuzz.h"

namespace {

using sessionfuzz::Expect;
using sessionfuzz::In;

// The main window's sink without a window: nothing kept.
class NullOutput final : public SessionOutput {
  public:
    void Status(std::string_view) override {}
    void ChannelLog(std::string_view) override {}
    void SessionLog(std::string_view) override {}
    void Passed(std::string_view) override {}
    void Failed(std::string_view) override {}
    void DeviceInfo(std::string_view) override {}
    void ResultLine(std::string_view, int) override {}
    void Caption(bool, std::string_view) override {}
    int Box(std::string_view, std::string_view, pl::UINT) override { return pl::IDOK; }
};

CDevTestSession& Session() {
    static NullOutput output;
    static CDevTestSession session{SessionMode::MainWindow};
    static bool ready = false;
    if (!ready) {
        session.SetOutput(&output);
        session.SetRequestFunction([](std::string_view verb, std::string_view path,
                                      std::string_view body, std::string& reply) {
            // The same script as every session fuzzer.
            return sessionfuzz::Session().HttpRequest(verb, path, "", body, reply);
        });
        ready = true;
    }
    return session;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    sessionfuzz::Initialize();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) {
        return 0;
    }
    const int mode = data[0] % 3;
    sessionfuzz::Load(data + 1, size - 1);
    CDevTestSession& s = Session();
    if (mode == 0) {
        const ValidAreaCircle before = s.m_ValidArea;
        const int rc = sessionfuzz::Run([&] { return s.GetValidAreaParams(); });
        Expect(In(rc, {0, -1, 404, 401}));
        if (rc != 0) {
            // A failed read keeps the circle.
            Expect(s.m_ValidArea.x == before.x && s.m_ValidArea.y == before.y &&
                   s.m_ValidArea.radius == before.radius);
        }
    } else if (mode == 1) {
        const int rc = sessionfuzz::Run([&] { return s.SetValidAreaParams(); }, true);
        Expect(In(rc, {0, -1, -2, 404, 401}));
    } else {
        std::string version, id, model;
        const int rc = sessionfuzz::Run([&] { return s.QueryDeviceInfo(version, id, model); });
        Expect(In(rc, {0, -1}));
    }
    return 0;
}
