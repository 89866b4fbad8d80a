// ARP probe and neighbour-cache flush (see common/arpprobe.h).
#include "common/arpprobe.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <linux/if_packet.h>
#include <linux/neighbour.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/ethernet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "common/netnsguard.h"
#include "monotonicms.h"

namespace {

struct Interface {
    int index = 0;
    unsigned char mac[6] = {};
};

// The interface that owns `source` and its hardware address.
bool FindInterface(std::uint32_t source, Interface& out) {
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) {
        return false;
    }
    std::string name;
    for (ifaddrs* ifa = list; ifa != nullptr; ifa = ifa->ifa_next) {
        if (ifa->ifa_addr != nullptr && ifa->ifa_addr->sa_family == AF_INET &&
            ntohl(reinterpret_cast<const sockaddr_in*>(ifa->ifa_addr)->sin_addr.s_addr) == source) {
            // An alias address carries its label ("eth0:1"); the card's
            // hardware entry has the plain name.
            name = ifa->ifa_name;
            name = name.substr(0, name.find(':'));
            break;
        }
    }
    bool found = false;
    for (ifaddrs* ifa = list; ifa != nullptr && !name.empty(); ifa = ifa->ifa_next) {
        if (ifa->ifa_addr != nullptr && ifa->ifa_addr->sa_family == AF_PACKET &&
            name == ifa->ifa_name) {
            const auto* ll = reinterpret_cast<const sockaddr_ll*>(ifa->ifa_addr);
            if (ll->sll_halen == 6) {
                out.index = ll->sll_ifindex;
                std::memcpy(out.mac, ll->sll_addr, 6);
                found = true;
            }
            break;
        }
    }
    freeifaddrs(list);
    return found;
}

// Whether an interface of this namespace holds `address`. The host never
// answers its own ARP request on the wire, so its own addresses would
// otherwise look free.
bool IsOwnAddress(std::uint32_t address) {
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) {
        return false;
    }
    bool own = false;
    for (ifaddrs* ifa = list; ifa != nullptr && !own; ifa = ifa->ifa_next) {
        own =
            ifa->ifa_addr != nullptr && ifa->ifa_addr->sa_family == AF_INET &&
            ntohl(reinterpret_cast<const sockaddr_in*>(ifa->ifa_addr)->sin_addr.s_addr) == address;
    }
    freeifaddrs(list);
    return own;
}

void PutIp(unsigned char* at, std::uint32_t hostOrder) {
    const std::uint32_t net = htonl(hostOrder);
    std::memcpy(at, &net, 4);
}

std::uint32_t GetIp(const unsigned char* at) {
    std::uint32_t net = 0;
    std::memcpy(&net, at, 4);
    return ntohl(net);
}

// Frames still read once the wait is over: more than the receive buffer
// below can hold.
constexpr int kLateFramesRead = 8192;

class SystemArpProbe : public IArpProbe {
  public:
    explicit SystemArpProbe(int timeoutMs) : timeoutMs_(timeoutMs) {}

    ArpResult Probe(std::uint32_t target, std::uint32_t source) override {
        if (!NetNamespaceGuardAllows("ARP probe")) {
            return ArpResult::Refused;
        }
        Interface nic;
        if (target == 0 || !FindInterface(source, nic)) {
            return ArpResult::Refused;
        }
        if (IsOwnAddress(target)) {
            return ArpResult::Answered;
        }
        const int fd = socket(AF_PACKET, SOCK_DGRAM | SOCK_CLOEXEC, htons(ETH_P_ARP));
        if (fd < 0) {
            // Without the permission nothing can be asked, and an address
            // must never count as free without having been asked about.
            return ArpResult::Refused;
        }
        const ArpResult result = Exchange(fd, nic, target, source);
        close(fd);
        return result;
    }

    int FlushCache() override {
        if (!NetNamespaceGuardAllows("ARP cache flush")) {
            return -1;
        }
        const int fd = socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE);
        if (fd < 0) {
            return -1;
        }
        std::vector<std::pair<int, std::uint32_t>> entries;
        int deleted = -1;
        if (ListNeighbours(fd, entries)) {
            deleted = 0;
            for (const auto& [index, address] : entries) {
                if (DeleteNeighbour(fd, index, address)) {
                    ++deleted;
                }
            }
        }
        close(fd);
        return deleted;
    }

  private:
    ArpResult Exchange(int fd, const Interface& nic, std::uint32_t target, std::uint32_t source) {
        sockaddr_ll local{};
        local.sll_family = AF_PACKET;
        local.sll_protocol = htons(ETH_P_ARP);
        local.sll_ifindex = nic.index;
        if (bind(fd, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) {
            return ArpResult::Refused;
        }
        // Room for a burst of other hosts' ARP traffic while this thread
        // waits for a core, so the answer after it is not dropped.
        const int room = 1 << 20;
        setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &room, sizeof room);
        unsigned char request[28] = {0, 1, 8, 0, 6, 4, 0, 1};  // Ethernet, IPv4, who-has
        std::memcpy(request + 8, nic.mac, 6);
        PutIp(request + 14, source);
        PutIp(request + 24, target);
        sockaddr_ll to = local;
        to.sll_halen = 6;
        std::memset(to.sll_addr, 0xFF, 6);
        if (sendto(fd, request, sizeof request, 0, reinterpret_cast<const sockaddr*>(&to),
                   sizeof to) < 0) {
            return ArpResult::Refused;
        }
        const std::uint64_t deadline = MonotonicMs() + static_cast<std::uint64_t>(timeoutMs_);
        for (;;) {
            const std::uint64_t now = MonotonicMs();
            if (now >= deadline) {
                // What came in time counts even when this thread was slow
                // to read it: a busy station must not take a held address
                // for a free one.
                // Bounded: a flood that goes on cannot hold the probe.
                for (int i = 0; i < kLateFramesRead; ++i) {
                    const int answered = ReadOne(fd, target);
                    if (answered != 0) {
                        return answered > 0 ? ArpResult::Answered : ArpResult::NoAnswer;
                    }
                }
                return ArpResult::NoAnswer;
            }
            const std::uint64_t left = deadline - now;
            pollfd p{fd, POLLIN, 0};
            timespec ts{static_cast<time_t>(left / 1000),
                        static_cast<long>(left % 1000) * 1000000L};
            if (ppoll(&p, 1, &ts, nullptr) <= 0) {
                continue;
            }
            if (ReadOne(fd, target) > 0) {
                return ArpResult::Answered;
            }
        }
    }

    // Reads one waiting frame: 1 when it is the target's answer, 0 for any
    // other frame, -1 when none waits.
    static int ReadOne(int fd, std::uint32_t target) {
        unsigned char reply[64];
        const ssize_t n = recv(fd, reply, sizeof reply, MSG_DONTWAIT);
        if (n < 0) {
            return -1;
        }
        // An answer: Ethernet/IPv4 ARP, operation 2, sent by the target.
        return n >= 28 && reply[6] == 0 && reply[7] == 2 && GetIp(reply + 14) == target ? 1 : 0;
    }

    // Every IPv4 neighbour entry that can be deleted: (interface, address).
    static bool ListNeighbours(int fd, std::vector<std::pair<int, std::uint32_t>>& out) {
        struct {
            nlmsghdr header;
            ndmsg body;
        } request{};
        request.header.nlmsg_len = sizeof request;
        request.header.nlmsg_type = RTM_GETNEIGH;
        request.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
        request.header.nlmsg_seq = 1;
        request.body.ndm_family = AF_INET;
        if (send(fd, &request, sizeof request, 0) < 0) {
            return false;
        }
        std::vector<char> buf(32768);
        for (;;) {
            const ssize_t n = recv(fd, buf.data(), buf.size(), 0);
            if (n <= 0) {
                return false;
            }
            std::size_t len = static_cast<std::size_t>(n);
            for (auto* h = reinterpret_cast<nlmsghdr*>(buf.data()); NLMSG_OK(h, len);
                 h = NLMSG_NEXT(h, len)) {
                if (h->nlmsg_type == NLMSG_DONE) {
                    return true;
                }
                if (h->nlmsg_type == NLMSG_ERROR) {
                    return false;
                }
                if (h->nlmsg_type != RTM_NEWNEIGH) {
                    continue;
                }
                auto* nd = static_cast<ndmsg*>(NLMSG_DATA(h));
                if (nd->ndm_family != AF_INET || (nd->ndm_state & NUD_NOARP) != 0) {
                    continue;
                }
                int attrLen = static_cast<int>(NLMSG_PAYLOAD(h, sizeof *nd));
                for (auto* a = reinterpret_cast<rtattr*>(reinterpret_cast<char*>(nd) +
                                                         NLMSG_ALIGN(sizeof *nd));
                     RTA_OK(a, attrLen); a = RTA_NEXT(a, attrLen)) {
                    if (a->rta_type == NDA_DST && RTA_PAYLOAD(a) == 4) {
                        out.emplace_back(nd->ndm_ifindex,
                                         GetIp(static_cast<const unsigned char*>(RTA_DATA(a))));
                    }
                }
            }
        }
    }

    static bool DeleteNeighbour(int fd, int index, std::uint32_t address) {
        struct {
            nlmsghdr header;
            ndmsg body;
            rtattr attr;
            unsigned char ip[4];
        } request{};
        request.header.nlmsg_len = sizeof request;
        request.header.nlmsg_type = RTM_DELNEIGH;
        request.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_ACK;
        request.header.nlmsg_seq = 2;
        request.body.ndm_family = AF_INET;
        request.body.ndm_ifindex = index;
        request.attr.rta_type = NDA_DST;
        request.attr.rta_len = RTA_LENGTH(4);
        PutIp(request.ip, address);
        if (send(fd, &request, sizeof request, 0) < 0) {
            return false;
        }
        char buf[1024];
        const ssize_t n = recv(fd, buf, sizeof buf, 0);
        if (n < static_cast<ssize_t>(NLMSG_LENGTH(sizeof(nlmsgerr)))) {
            return false;
        }
        const auto* h = reinterpret_cast<const nlmsghdr*>(buf);
        if (h->nlmsg_type != NLMSG_ERROR) {
            return false;
        }
        return static_cast<const nlmsgerr*>(NLMSG_DATA(h))->error == 0;
    }

    int timeoutMs_;
};

}  // namespace

std::shared_ptr<IArpProbe> MakeSystemArpProbe(int timeoutMs) {
    return std::make_shared<SystemArpProbe>(timeoutMs);
}
