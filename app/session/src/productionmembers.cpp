// The session's label-number, factory-server and camera-MAC members: each
// runs the operation of qvproduction on the session's adapter (see
// session/productionadapter.h) and writes back what it changed.
#include "production/factory.h"
#include "production/labelnum.h"
#include "production/macwrite.h"
#include "session/devtestsession.h"
#include "session/productionadapter.h"

// The leading :: picks the free function; inside the class the plain name would find this member
// instead. The adapter is a temporary and nothing is committed.
std::string CDevTestSession::NextPrintSn() {
    return ::NextPrintSn(SessionProduction(*this));
}

int CDevTestSession::CheckDeviceTypeRules() {
    SessionProduction adapter(*this);
    const int result = ::CheckDeviceTypeRules(adapter);
    // Commit follows the call because the rules work on the adapter's fields. If the operation
    // already ended in FinishFailed, this Commit changes nothing.
    adapter.Commit();
    return result;
}

int CDevTestSession::GetCapabilityCode() {
    SessionProduction adapter(*this);
    const int result = ::GetCapabilityCode(adapter);
    adapter.Commit();
    return result;
}

int CDevTestSession::GetCapabilityMask() {
    SessionProduction adapter(*this);
    const int result = ::GetCapabilityMask(adapter);
    // The result is kept in a local so that the commit can run before returning.
    adapter.Commit();
    return result;
}

std::string CDevTestSession::GetLabelSectionName() {
    return ::GetLabelSectionName(SessionProduction(*this));
}

// The reply goes directly into the caller's string; field edits on the adapter are not committed
// here.
int CDevTestSession::ServerGet(const std::string& path, std::string& reply) {
    SessionProduction adapter(*this);
    return ::ServerGet(adapter, path, reply);
}

std::string CDevTestSession::GetFuselageMarkSn() {
    SessionProduction adapter(*this);
    return ::GetFuselageMarkSn(adapter);
}

bool CDevTestSession::SubmitIdIccidImei(const std::string& id, const std::string& iccid,
                                        const std::string& imei) {
    SessionProduction adapter(*this);
    return ::SubmitIdIccidImei(adapter, id, iccid, imei);
}

bool CDevTestSession::SubmitCustomBrand(const std::string& a, const std::string& b) {
    SessionProduction adapter(*this);
    return ::SubmitCustomBrand(adapter, a, b);
}

// The address and MAC pass through unchanged, and the operation's own result is returned without a
// Commit.
bool CDevTestSession::SetWirelessMac(const std::string& address, const std::string& mac) {
    SessionProduction adapter(*this);
    return ::SetWirelessMac(adapter, address, mac);
}

// A temporary adapter is enough, as only the verdict is needed and no fields are written back.
int CDevTestSession::CheckWirelessMacHead(const std::string& mac) {
    return ::CheckWirelessMacHead(SessionProduction(*this), mac);
}
