// common/arpprobe.h - asking the station's network whether an IPv4 address
// is in use (an ARP request), and emptying the neighbour (ARP) cache.
//
// Who calls it: the re-addressing of cameras (CModifyChildIpEx), from the
// thread that picks an address. Nothing in the program flushes the cache;
// tests do it only inside network namespaces of their own.
//
// The system probe sends one ARP request on an AF_PACKET socket of the
// interface that owns the source address and waits (real time, its time-out)
// for an answer from the target. An address of the station itself counts
// as answered without a request (a host never answers its own). The flush
// lists the neighbour table over netlink (RTM_GETNEIGH) and deletes every
// entry (RTM_DELNEIGH). Both ask the network namespace guard
// (common/netnsguard.h) first.
#pragma once

#include <cstdint>
#include <memory>

enum class ArpResult {
    Answered,  // the address is in use
    Refused,   // no request could be made (no interface owns the source,
               // bad parameter, no permission): nothing is known
    NoAnswer,  // nobody answered within the time-out
};

class IArpProbe {
  public:
    virtual ~IArpProbe() = default;
    // Who has `target`? Asked from local address `source` (both host order).
    virtual ArpResult Probe(std::uint32_t target, std::uint32_t source) = 0;
    // Deletes the neighbour entries of every interface; the number deleted,
    // or -1 when the table could not be read (or the guard refused).
    virtual int FlushCache() = 0;
};

// The system probe; `timeoutMs` bounds one Probe.
std::shared_ptr<IArpProbe> MakeSystemArpProbe(int timeoutMs = 1000);
