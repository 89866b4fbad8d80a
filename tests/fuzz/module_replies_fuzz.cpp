// Any bytes as the camera's 4G module report: no crash, no leak, results in
// their documented sets, texts within their 127 bytes, and a report that is
// not usable leaves the status cleared.
//
// The first byte picks the input: 0 the reply reader alone on the rest, 1
// the module read through the session's request (the rest is the session
// fuzzers' reply script, session_fuzz.h), 2 the SIM operator of the rest as
// an ICCID and the short ID of the rest as a device ID, 3 the Bluetooth
// reply alone and, through the script, the Bluetooth, DANA and two G-sensor
// requests and the audio encoder switch (which never writes after an
// unreadable read).
#include <string>
#include <vector>

#include "custom/audioencoder.h"
#include "custom/fourg.h"
#include "custom/singlechecks.h"
#include "session_fuzz.h"

namespace {

using fuzz::Check;
using sessionfuzz::In;

bool Cleared(const custom::S4GModuleStatus& st) {
    return st.ver.empty() && st.imei.empty() && st.iccid.empty() && st.signal == 0 &&
           st.regState == 0;
}

bool WithinRoom(const custom::S4GModuleStatus& st) {
    for (const std::string* t :
         {&st.ver, &st.networkStatus, &st.simStatus, &st.module, &st.moduleType, &st.revision,
          &st.imei, &st.imsi, &st.iccid, &st.lac, &st.ci, &st.pdp}) {
        if (t->size() > 127) {
            return false;
        }
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) {
        return 0;
    }
    const int mode = data[0] % 4;
    const std::string rest(reinterpret_cast<const char*>(data + 1), size - 1);
    custom::S4GModuleStatus st;
    if (mode == 0) {
        const int rc = custom::Parse4GModuleReply(rest, st);
        Check(In(rc, {0, -1}));
        Check(rc == 0 || Cleared(st));
        Check(WithinRoom(st));
        Check(rc != 0 || st.signal == 0 || (st.signal >= 4 && st.signal <= 31));
    } else if (mode == 1) {
        sessionfuzz::Load(data + 1, size - 1);
        const int rc = custom::Read4GModuleInfo(sessionfuzz::Session(), st);
        Check(In(rc, {0, -1, -10}));
        Check(rc == 0 || Cleared(st));
        Check(WithinRoom(st));
    } else if (mode == 3) {
        Check(In(custom::ParseBluetoothReply(rest), {-1, 0, 1}));
        sessionfuzz::Load(data + 1, size - 1);
        bool passed = true;
        const bool read = custom::GetBluetoothResult(sessionfuzz::Session(), passed);
        Check(read || !passed);
        Check(In(custom::ReadDanaleUid(sessionfuzz::Session()), {0, 1}));
        sessionfuzz::Load(data + 1, size - 1);
        CDevTestSession& s = sessionfuzz::Session();
        s.m_dGsensorReference = {};
        // The first reading is stored, never judged moved.
        Check(In(custom::GetGsensorAngles(s), {1, 2, 3, 4, 5}));
        Check(In(custom::GetGsensorAngles(s), {0, 1, 2, 3, 4, 5}));
        sessionfuzz::Load(data + 1, size - 1);
        const int rc = custom::DisableAudioEncoder(sessionfuzz::Session(), 1 + size % 2);
        Check(rc == 0 || rc == -1 || rc >= 100);
        const std::vector<sessionfuzz::Exchange>& ex = sessionfuzz::g_script.exchanges;
        Check(ex.empty() || ex[0].verb != "GET" || !ex[0].unreadable || ex.size() == 1);
        const std::string body = custom::SwitchedEncoderDocument(rest, 1);
        if (!body.empty()) {
            cJSON* doc = cJSON_Parse(body.c_str());
            Check(cJSON_IsObject(doc));
            cJSON_Delete(doc);
        }
    } else {
        CDevTestSession& s = sessionfuzz::Session();
        s.SIMHead_CM = "898600,898602,898604,898607,";
        s.SIMHead_CU = "898601,898606,898609,";
        s.SIMHead_CT = "898603,898611,";
        // The four names, as the station spells them.
        static const std::string names[] = {
            custom::GetSimOperator(s, "8986001"), custom::GetSimOperator(s, "8986011"),
            custom::GetSimOperator(s, "8986031"), custom::GetSimOperator(s, "8986")};
        const std::string op = custom::GetSimOperator(s, rest);
        Check(op.empty() || op == names[0] || op == names[1] || op == names[2] || op == names[3]);
        const std::string id = custom::ShortDeviceId(rest, false);
        Check(id.size() <= 10 && rest.size() >= id.size() &&
              rest.compare(rest.size() - id.size(), id.size(), id) == 0);
    }
    return 0;
}
