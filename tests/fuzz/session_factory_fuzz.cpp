// Any bytes as the camera's replies to every factory operation of the
// session: no crash, no leak, every result in the operation's documented
// set, nothing written back after an unreadable read.
#include "session_fuzz.h"

using fuzz::Check;
using sessionfuzz::In;
using sessionfuzz::Run;

// Loads the input once as a reply script, then runs the operations in a fixed order on one session
// that also outlives the input. Run rewinds to the first segment each time, so every operation
// meets the same replies from the start. The single byte 02, for example, answers every request
// with 404.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    sessionfuzz::Load(data, size);
    CDevTestSession& s = sessionfuzz::Session();
    // Exactly the results a scripted request can give; the longer sets below add the operation's
    // own codes.
    const std::initializer_list<int> kRequest = {0, -1, 404, 401};
    Check(In(Run([&] { return s.ResetToDefaults(); }), kRequest));
    Check(In(Run([&] { return s.GetSdCardStatus(); }), kRequest));
    Check(In(Run([&] { return s.CheckSdCardRW(); }), {0, -1, -2, -3, -4, 404, 401}));
    Check(In(Run([&] { return s.WriteSdCardTestFile(); }), {0, -1, -2, -3, -4, -5}));
    Check(In(Run([&] { return s.DeleteRecordFiles("format"); }), {0, -1, -3, 404, 401}));
    Check(In(Run([&] { return s.DeleteRecordFiles("delfile"); }), {0, -1, -3, 404, 401}));
    Check(In(Run([&] { return s.GetQrProductResult(); }), {0, -1, -2, -3, -4, 404, 401}));
    // The bool becomes an int because Run returns one. Both outcomes are allowed, so nothing is
    // checked.
    Run([&] { return s.SetProductionTestMode("{\"R/ProductionTest\":\"ON\"}") ? 1 : 0; });
    Check(In(Run([&] { return s.GetResetKeyInfo(); }), {0, -1, -2, -3, -4, 404, 401}));
    Check(In(Run([&] { return s.ResetKeyStatus(); }), {0, -1}));
    for (const char* key : {"Reset", "Sync", "Video", "Call"}) {
        Check(In(Run([&] { return s.GetKeyPressStatus(key); }),
                 {0, -1, -2, -3, -6, -7, -8, 404, 401}));
    }
    Check(In(Run([&] { return s.CheckEncryptionChip(); }), {0, -1}));
    // The one call with rmw set: Run aborts if a PUT or POST follows a GET whose status-0 body was
    // not a JSON object.
    Check(In(Run([&] { return s.SetLedMode(); }, true), {0, -1, 404, 401}));
    Check(In(Run([&] { return s.EnableFactoryTesting(); }), {0, 1, -1, 404, 401}));
    Check(In(Run([&] { return s.GetInterfaceVersion(); }), {0, 1, -1, 404, 401}));
    Check(In(Run([&] { return s.GetFactoryNonce(); }), {0, 1, -1, 404, 401}));
    Check(In(Run([&] { return s.CheckFactoryInterface(); }), {0, 1, -1, 404, 401}));
    Check(In(Run([&] { return s.FormatTfCard(); }), kRequest));
    return 0;
}
