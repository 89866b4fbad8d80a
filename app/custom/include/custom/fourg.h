// custom/fourg.h - the 4G module test of a camera or gateway, the module
// report behind it and the SIM operator of an ICCID.
//
//   Read4GModuleInfo  0 read; -10 the request failed; -1 the reply is not
//                     usable (not a JSON object, "ver", "networkStatus" or
//                     "SIMStatus" missing, or a signal outside 4..31). The
//                     status is cleared first and stays cleared unless 0.
//   Test4G            0 passed, 1 failed. Never writes m_n4GResult.
//   GetSimOperator    "中国移动", "中国联通", "中国电信", "" (no list holds
//                     the head) or "ICCID不合法" (6 characters or fewer).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

class CDevTestSession;

namespace custom {

// The camera's 4G report; texts hold at most 127 bytes (cut on a GBK
// character boundary).
struct S4GModuleStatus {
    std::string ver, networkStatus, simStatus;
    std::string module, moduleType, revision;
    std::string imei, imsi, iccid;
    std::int32_t signal = 0, badCode = 0;
    std::int32_t regMode = 0, regState = 0;
    std::string lac, ci;
    std::int32_t act = 0;
    std::string pdp;
};

// The reply reader alone (no request): 0 or -1 as Read4GModuleInfo.
// `ukelinkRule`: a UKELINK module without an ICCID reports its IMEI as the
// ICCID (off for the main window's flow).
int Parse4GModuleReply(std::string_view reply, S4GModuleStatus& status, bool ukelinkRule = true);
int Read4GModuleInfo(CDevTestSession& s, S4GModuleStatus& status);
// The label's record (production/labelfields.h Module4GRecord); 0 or the
// reader's failure.
int Read4GModuleRecord(CDevTestSession& s, void* record);

int Test4G(CDevTestSession& s);

void LoadSimOperatorHeads(CDevTestSession& s);
std::string GetSimOperator(CDevTestSession& s, const std::string& iccid);

// The ID written to the ICCID list: the whole ID with bTUYA; else the last
// 9 characters when the fifth is "0", else the last 10 (a shorter ID whole).
std::string ShortDeviceId(const std::string& id, bool tuya);

}  // namespace custom
