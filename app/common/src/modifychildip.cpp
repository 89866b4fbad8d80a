// Re-addressing of cameras (see common/modifychildip.h).
#include "common/modifychildip.h"

#include <algorithm>
#include <cstdio>

#include "common/ipv4addr.h"
#include "common/orbetaipcamex.h"
#include "pl/time.h"

namespace {

// Gives cameras new IPv4 addresses by sending modify requests through the discovery client. The
// constructor takes the local address and netmask from the client's first list entry and derives a
// gateway; later calls reuse those values. ReassignDeviceIp sends an address the caller chose,
// while AssignFreeAddress probes candidates by ARP until one is unanswered and unreserved. Both
// advance a shared offset after a successful send, and that offset and the reserved list each have
// their own lock. This constant bounds the search for a free address, in milliseconds.
constexpr std::uint64_t kSearchLimitMs = 60000;

}  // namespace

// The first call fixes the local address for the whole run. COrbetaIPCamEx lists no addresses
// before its Init has finished, so Init has to come before this.
CModifyChildIpEx& CModifyChildIpEx::GetInstance() {
    static CModifyChildIpEx* instance =
        new CModifyChildIpEx(COrbetaIPCamEx::GetInstance(), MakeSystemArpProbe());
    return *instance;
}

CModifyChildIpEx::CModifyChildIpEx(IDiscoveryClient& client, std::shared_ptr<IArpProbe> arp)
    : m_client(client), m_arp(std::move(arp)) {
    const std::vector<LocalAddressEntry> list = m_client.AddressList();
    // With no local address the three fields stay empty, and AssignFreeAddress will then return 0
    // without searching.
    if (list.empty()) {
        return;
    }
    m_sLocalIp = list.front().szAddress;
    m_sNetmask = list.front().szNetmask;
    unsigned a = 0, b = 0, c = 0;
    if (std::sscanf(m_sLocalIp.c_str(), "%u.%u.%u", &a, &b, &c) == 3) {
        char gateway[48];
        std::snprintf(gateway, sizeof gateway, "%u.%u.%u.1", a, b, c);
        m_sGateway = gateway;
    }
}

std::string CModifyChildIpEx::GetNetworkAddress() const {
    std::uint32_t ip = 0, mask = 0;
    ParseDottedIPv4(m_sLocalIp, ip);
    ParseDottedIPv4(m_sNetmask, mask);
    return FormatIPv4(ip & mask);
}

// Increments and reads under one lock, so two threads cannot receive the same value from it.
int CModifyChildIpEx::NextOffset() {
    pl::Lock<pl::CriticalSection> lock(m_offsetLock);
    return ++m_nOffset;
}

void CModifyChildIpEx::SetOffset(int value) {
    pl::Lock<pl::CriticalSection> lock(m_offsetLock);
    m_nOffset = value;
}

int CModifyChildIpEx::Offset() {
    pl::Lock<pl::CriticalSection> lock(m_offsetLock);
    return m_nOffset;
}

void CModifyChildIpEx::FlushArpCache() {
    if (m_arp != nullptr) {
        m_arp->FlushCache();
    }
}

bool CModifyChildIpEx::IsReserved(std::uint32_t address) {
    pl::Lock<pl::CriticalSection> lock(m_reserveLock);
    return std::find(m_reserved.begin(), m_reserved.end(), address) != m_reserved.end();
}

// Check and insertion share one lock, so of two threads that found the same free address only one
// gets true and the other goes on searching.
bool CModifyChildIpEx::Reserve(std::uint32_t address) {
    pl::Lock<pl::CriticalSection> lock(m_reserveLock);
    if (std::find(m_reserved.begin(), m_reserved.end(), address) != m_reserved.end()) {
        return false;
    }
    m_reserved.push_back(address);
    return true;
}

// A camera moved onto one of the station's own addresses would take the
// PC's place on that network.
bool CModifyChildIpEx::IsStationAddress(std::uint32_t address) const {
    for (const LocalAddressEntry& entry : m_client.AddressList()) {
        std::uint32_t own = 0;
        if (ParseDottedIPv4(entry.szAddress, own) && own == address) {
            return true;
        }
    }
    return false;
}

int CModifyChildIpEx::Send(const SModifyNetRequest& request, bool soft) {
    return soft ? m_client.ModifyNetworkSoft(request) : m_client.ModifyNetwork(request);
}

// Returns 0 when sent, 2 for an address that is malformed, not a valid host or the station's own,
// 3 when a soft send fails and 4 when a plain one does. A 0 means the command left, not that the
// camera took the address.
int CModifyChildIpEx::ReassignDeviceIp(std::string& newAddress, const char* deviceId,
                                       const char* /*httpPort*/, bool soft) {
    FlushArpCache();
    std::uint32_t address = 0;
    if (!ParseDottedIPv4(newAddress, address) || !IsValidHostIPv4(address) ||
        IsStationAddress(address)) {
        return 2;
    }
    SModifyNetRequest request{};
    CopySearchField(request.szReserved, "Admin");
    // A null device id is sent as empty text.
    CopySearchField(request.szDeviceId, deviceId != nullptr ? deviceId : "");
    CopySearchField(request.szIpAddr, newAddress);
    CopySearchField(request.szNetmask, m_sNetmask);
    CopySearchField(request.szGateway, m_sGateway);
    if (Send(request, soft) == -1) {
        return soft ? 3 : 4;
    }
    NextOffset();
    return 0;
}

// Returns 1 with addressOut set, 2 when the time limit passes, and 0 when there is no usable local
// address or probe, or the send fails. A negative rangeEnd selects the automatic mode, which walks
// the station's own network from the shared offset; otherwise the walk covers rangeBase + step to
// rangeBase + rangeEnd.
int CModifyChildIpEx::AssignFreeAddress(std::string& addressOut, const char* deviceId,
                                        const char* /*unused*/, bool soft, std::uint32_t rangeBase,
                                        int step, int rangeEnd) {
    std::uint32_t local = 0;
    if (!ParseDottedIPv4(m_sLocalIp, local) || !IsValidHostIPv4(local) || m_arp == nullptr) {
        return 0;
    }
    std::uint32_t mask = 0;
    ParseDottedIPv4(m_sNetmask, mask);
    const std::uint32_t network = local & mask;
    const bool automatic = rangeEnd < 0;
    const std::uint64_t start = pl::GetTickCount64();
    std::int64_t offset = automatic ? static_cast<std::int64_t>(Offset()) + step : 0;
    std::uint32_t candidate = 0;
    for (;;) {
        // Checked before each probe, so a network without a free address ends the loop; a probe
        // already running is not cut short.
        if (pl::GetTickCount64() - start >= kSearchLimitMs) {
            return 2;
        }
        if (automatic) {
            if (offset > 253) {
                offset = 2;
            }
            candidate = network + 1 + static_cast<std::uint32_t>(offset);
        } else {
            const std::uint32_t last = rangeBase + static_cast<std::uint32_t>(rangeEnd);
            candidate =
                rangeBase + static_cast<std::uint32_t>(step) + static_cast<std::uint32_t>(offset);
            if (candidate > last) {
                offset = 0;
                candidate = rangeBase + static_cast<std::uint32_t>(step);
            }
        }
        // Flushed before each probe so that a remembered entry does not answer in place of the
        // network.
        FlushArpCache();
        const ArpResult seen = m_arp->Probe(candidate, local);
        // Reserve comes last because it records the address: candidates that answered or are no
        // valid host must not end up in the list.
        if (seen == ArpResult::NoAnswer && IsValidHostIPv4(candidate) && Reserve(candidate)) {
            break;
        }
        ++offset;
    }
    const std::string text = FormatIPv4(candidate);
    SModifyNetRequest request{};
    CopySearchField(request.szDeviceId, deviceId != nullptr ? deviceId : "");
    CopySearchField(request.szIpAddr, text);
    CopySearchField(request.szNetmask, m_sNetmask);
    CopySearchField(request.szGateway, m_sGateway);
    m_client.Init();
    if (Send(request, soft) == -1) {
        return 0;
    }
    // Set only after the send succeeded, so on the other results the caller's text is unchanged.
    addressOut = text;
    NextOffset();
    return 1;
}
