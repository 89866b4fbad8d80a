// common/modifychildip.h - CModifyChildIpEx, which moves a camera found
// outside the station's subnet to a free address of that subnet with the
// discovery protocol's network set-up command (sent by multicast, so it
// reaches the camera whatever its address).
//
// Nothing in the program calls it yet. GetInstance builds the process's
// object on first use from the discovery client and the system ARP probe;
// tests build their own over fakes.
//
// When built it takes the client's first local address entry (the last
// address discovered): local address and netmask as listed, gateway = its
// first three numbers and ".1". No entry: all three texts empty.
//
// Results:
//   ReassignDeviceIp   0 done (the running offset advances), 2 the new
//                      address is not a usable host address or is one of
//                      the station's own addresses, 3 the soft
//                      command could not be sent, 4 the plain command could
//                      not be sent.
//   AssignFreeAddress  1 done (the address given back, the running offset
//                      advances), 0 the local address is not usable or the
//                      command could not be sent, 2 no free address within
//                      60 s on the clock.
// Both send with an empty user name and password, as the cameras' set-up
// mode expects. An address once reserved stays reserved for the process.
//
// Thread safety: the running offset and the reserved list have their own
// locks, so several windows may pick addresses at once without taking the
// same one; the three texts never change after construction.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "common/arpprobe.h"
#include "common/discoveryclient.h"
#include "common/ipv4addr.h"  // IsValidHostIPv4, the address rule of both
#include "pl/sync.h"

class CModifyChildIpEx {
  public:
    static CModifyChildIpEx& GetInstance();

    CModifyChildIpEx(IDiscoveryClient& client, std::shared_ptr<IArpProbe> arp);
    CModifyChildIpEx(const CModifyChildIpEx&) = delete;
    CModifyChildIpEx& operator=(const CModifyChildIpEx&) = delete;

    std::string GetGateway() const { return m_sGateway; }
    std::string GetLocalIp() const { return m_sLocalIp; }
    std::string GetNetmask() const { return m_sNetmask; }
    // Local address AND netmask, number by number.
    std::string GetNetworkAddress() const;

    int NextOffset();
    void SetOffset(int value);
    int Offset();

    void FlushArpCache();

    int ReassignDeviceIp(std::string& newAddress, const char* deviceId, const char* httpPort,
                         bool soft);
    // Automatic mode (rangeEnd < 0): candidates are network address + 1 +
    // offset, the offset starting at the running offset + step and going
    // back to 2 after 253. Range mode: rangeBase + step + offset (host-order
    // address), the offset starting at 0 and going back to 0 once the
    // candidate passes rangeBase + rangeEnd. A candidate is taken when
    // nobody answers its ARP request and it is usable and not reserved.
    int AssignFreeAddress(std::string& addressOut, const char* deviceId, const char* unused,
                          bool soft, std::uint32_t rangeBase, int step, int rangeEnd);

    bool IsReserved(std::uint32_t address);

  private:
    bool Reserve(std::uint32_t address);
    int Send(const SModifyNetRequest& request, bool soft);
    bool IsStationAddress(std::uint32_t address) const;

    IDiscoveryClient& m_client;
    std::shared_ptr<IArpProbe> m_arp;
    int m_nOffset = 20;
    pl::CriticalSection m_offsetLock;
    pl::CriticalSection m_reserveLock;
    std::vector<std::uint32_t> m_reserved;
    std::string m_sGateway;
    std::string m_sLocalIp;
    std::string m_sNetmask;
};
