// Any bytes as the camera's replies to every picture operation of the
// session: no crash, no leak, every result in the operation's documented
// set, nothing written back after an unreadable read.
#include "session_fuzz.h"

using fuzz::Check;
using sessionfuzz::In;
using sessionfuzz::Run;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    sessionfuzz::Load(data, size);
    CDevTestSession& s = sessionfuzz::Session();
    s.m_sDevModel = size % 2 == 0 ? "K8_394_RT" : "QV-1";
    LensParams lens;
    lens.lens1Radius = 900;
    lens.lens2AngleZ = 1.5f;
    Check(In(Run([&] { return s.GetValidAreaParams(); }), {0, -1, 404, 401}));
    Check(In(Run([&] { return s.ApplyLensParams(lens); }, true), {0, -1, -3, 404, 401}));
    Check(In(Run([&] { return s.GetLensType(); }), {0, 1, 2, -1}));
    Check(In(Run([&] { return s.SetFisheyeMode("50%off"); }, true), {0, -1, -2, -3, 404, 401}));
    Check(In(Run([&] { return s.SetIrCutMode("night"); }, true), {0, -1, 404, 401}));
    Check(In(Run([&] { return s.SetValidAreaParams(); }, true), {0, -1, -2, -3, 404, 401}));
    Run([&] {
        s.RefreshValidArea();
        return 0;
    });
    return 0;
}
