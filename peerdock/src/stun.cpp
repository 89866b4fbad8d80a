// stun.cpp - the binding tests, their sockets and the server text.
#include "stun.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <random>

#include "pd_clock.h"
#include "pd_tunables.h"

namespace {

// Longest server text accepted, NUL not counted; a longer one is refused, not cut.
constexpr size_t kServerTextMax = 511;
constexpr int kWaitMs = 150;
constexpr int kPauseMs = 10;
// Rounds of sending before the loop ends. A silent server gets tests 1, 2 and 3 five times; the
// first answer to test 1 starts the count again.
constexpr int kEmptyWaits = 5;
constexpr size_t kDatagramMax = 2048;
// Transaction IDs remembered per run: five tests, five rounds, and room.
constexpr int kSentIdsMax = 64;
// Port pairs drawn before the tests give up: a port another program holds
// costs one more draw, not the run.
constexpr int kPortPairDraws = 16;

std::atomic<int (*)(uint32_t)> g_probe{nullptr};
std::atomic<uint16_t (*)()> g_port_draw{nullptr};
// Counts datagrams the kernel accepted from StunSend, over the whole process and never reset, so a
// test has to compare two readings.
std::atomic<long> g_sent{0};

void Report(const char* message) {
    // errno is saved before printing, since fprintf may change it.
    int saved = errno;
    std::fprintf(stderr, "%s: %s\n", message, std::strerror(saved));
}

// 16-bit draws from one process-wide generator, seeded once from the
// system's entropy source.
uint16_t Draw16() {
    // Initialization of the static generator is thread-safe by itself; the lock covers the draws,
    // which change its state.
    static std::mutex lock;
    static std::mt19937 generator = [] {
        // random_device may throw when it has no source to read; the clock's nanoseconds mixed
        // with the process ID then seed the generator.
        try {
            std::random_device device;
            return std::mt19937(device());
        } catch (...) {
            struct timespec now {};
            clock_gettime(CLOCK_MONOTONIC, &now);
            return std::mt19937(static_cast<uint32_t>(now.tv_nsec ^ getpid()));
        }
    }();
    std::lock_guard<std::mutex> guard(lock);
    return static_cast<uint16_t>(generator() & 0xFFFF);
}

// The tests by transaction ID byte 0.
enum TestIndex { kTest1, kTest2, kTest3, kTest10, kTest11, kTests };
// Indexed by TestIndex, so answered[] stays dense although the numbers on the wire have gaps. Both
// lists must keep the same order.
constexpr uint8_t kTestNumber[kTests] = {1, 2, 3, 10, 11};

int IndexOf(uint8_t test) {
    for (int i = 0; i < kTests; ++i) {
        if (kTestNumber[i] == test) {
            return i;
        }
    }
    return -1;
}

// State of one classification: two sockets on neighbouring ports, the tests answered so far and
// the IDs sent. It has no destructor, so each way out of StunClassify must call Close.
struct Run {
    int a = -1;
    int b = -1;
    bool answered[kTests] = {};
    uint8_t sent_ids[kSentIdsMax][16] = {};
    int sent_count = 0;

    // Sends test from fd to ip:port with flags, then pauses.
    void Send(int fd, int test, uint32_t flags, uint32_t ip, uint16_t port) {
        uint8_t random[12];
        for (int i = 0; i < 12; i += 2) {
            uint16_t draw = Draw16();
            random[i] = static_cast<uint8_t>(draw >> 8);
            random[i + 1] = static_cast<uint8_t>(draw);
        }
        StunMessage request;
        StunBindingRequest(kTestNumber[test], flags, random, &request);
        uint8_t buf[64];
        size_t len = StunEncode(request, buf, sizeof(buf));
        // The ID is stored before the datagram leaves, so its answer is always recognized. The
        // array works as a ring: the 65th ID would replace the first.
        std::memcpy(sent_ids[sent_count % kSentIdsMax], request.id, 16);
        ++sent_count;
        // The result is ignored on purpose of the loop's design: a datagram that did not go out
        // looks like an unanswered test and is sent again in the next round.
        StunSend(fd, buf, len, ip, port);
        PdPauseMs(kPauseMs);
    }
    // Only answers to requests of this run count: a datagram with an ID we
    // never sent is someone else's (or forged).
    bool Ours(const uint8_t id[16]) const {
        int known = sent_count < kSentIdsMax ? sent_count : kSentIdsMax;
        for (int i = 0; i < known; ++i) {
            if (std::memcmp(sent_ids[i], id, 16) == 0) {
                return true;
            }
        }
        return false;
    }
    void Close() {
        if (a >= 0) {
            close(a);
        }
        if (b >= 0) {
            close(b);
        }
        // Back to -1, so a second Close does nothing and cannot close a descriptor number that has
        // since been given to something else.
        a = b = -1;
    }
};

// Tells whether the address the server saw belongs to this machine by trying to bind to it. Any
// failure to open the socket counts as translation.
bool BehindTranslation(uint32_t mapped_ip) {
    if (int (*probe)(uint32_t) = g_probe.load()) {
        return probe(mapped_ip) != 0;
    }
    // Port 0 lets the kernel pick a free port, so only the address can decide and the two test
    // sockets are not in the way.
    int fd = StunOpenSocket(0, mapped_ip);
    if (fd < 0) {
        return true;  // the mapped address is not one of ours
    }
    close(fd);
    return false;
}

}  // namespace

// Only the four translation kinds get a number; open, firewall, blocked and failure all become -1.
int32_t StunNatTypeFromCode(int32_t code) {
    switch (code) {
        case kStunFullCone:
            return 0;
        case kStunRestricted:
            return 1;
        case kStunPortRestricted:
            return 2;
        case kStunSymmetric:
            return 3;
        default:
            return -1;
    }
}

// Blocks during name lookup and the tests. The running flag is read only by the tests, so clearing
// it does not cut a lookup short.
int32_t DetectNatType(const char* server, const std::atomic<bool>* running) {
    StunServer resolved;
    if (!StunResolveServer(server, &resolved)) {
        return -1;
    }
    StunAddr4 mapped;
    return StunNatTypeFromCode(StunClassify(resolved, &mapped, running));
}

// Takes "host" or "host:port" and writes address and port in host byte order. On failure out is
// still filled: the address is then loopback.
bool StunResolveServer(const char* text, StunServer* out) {
    *out = StunServer();
    out->addr = INADDR_LOOPBACK;
    if (text == nullptr || std::strlen(text) > kServerTextMax) {
        return false;
    }
    char host[kServerTextMax + 1];
    std::snprintf(host, sizeof(host), "%s", text);
    long port = PdStunDefaultPort();
    if (char* colon = std::strchr(host, ':')) {
        *colon = '\0';
        char* end = nullptr;
        errno = 0;
        port = std::strtol(colon + 1, &end, 10);
        // strtol returns LONG_MIN for a huge negative number and LONG_MAX for a huge positive one;
        // both become LONG_MAX and fail the range check.
        if (errno == ERANGE) {
            port = LONG_MAX;
        }
        // Trailing characters discard the number: "host:5000x" uses the default port. "host:"
        // reads as port 0 and is refused below.
        if (end != nullptr && *end != '\0') {
            port = PdStunDefaultPort();
        }
    }
    // Stored before the range check, so a refused port such as 80 can still be seen in out; 70000
    // does not fit and becomes 0.
    out->port = static_cast<uint16_t>(port > 0 && port <= 0xFFFF ? port : 0);
    // Accepted ports run from 1024 to 65534.
    if (port < 1024 || port >= 0xFFFF) {
        return false;
    }
    // A leading digit means a dotted IPv4 address and nothing else: inet_pton wants all four
    // parts, and a host name that starts with a digit is never looked up.
    if (std::isdigit(static_cast<unsigned char>(host[0]))) {
        in_addr parsed{};
        if (inet_pton(AF_INET, host, &parsed) != 1) {
            return false;
        }
        out->addr = ntohl(parsed.s_addr);
        return true;
    }
    addrinfo hints{};
    // Asking for IPv4 only is what makes the cast to sockaddr_in below valid. Of several results
    // the first is used.
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* found = nullptr;
    if (host[0] == '\0' || getaddrinfo(host, nullptr, &hints, &found) != 0 || found == nullptr) {
        return false;
    }
    out->addr = ntohl(reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr.s_addr);
    freeaddrinfo(found);
    return true;
}

// Opens a UDP socket bound to ip and port, both in host byte order; port 0 takes any free one. The
// caller owns the descriptor.
int StunOpenSocket(uint16_t port, uint32_t ip) {
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        Report("Could not create a UDP socket");
        return -1;
    }
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(port);
    local.sin_addr.s_addr = htonl(ip);
    if (bind(fd, reinterpret_cast<const sockaddr*>(&local), sizeof(local)) != 0) {
        int saved = errno;
        if (saved == EADDRINUSE) {
            Report("Port receiving UDP is in use");
        } else {
            Report("Could not bind socket");
        }
        close(fd);
        errno = saved;  // the caller tells a busy port from other failures
        return -1;
    }
    return fd;
}

// Returns true only when the whole datagram was taken. Port 0 means fd is already connected, and
// ip is then ignored.
bool StunSend(int fd, const void* data, size_t len, uint32_t ip, uint16_t port) {
    ssize_t sent;
    if (port == 0) {
        sent = send(fd, data, len, MSG_NOSIGNAL);
    } else {
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(port);
        to.sin_addr.s_addr = htonl(ip);
        sent =
            sendto(fd, data, len, MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&to), sizeof(to));
    }
    if (sent >= 0) {
        g_sent.fetch_add(1);
    }
    if (sent == static_cast<ssize_t>(len)) {
        return true;
    }
    if (sent < 0 && errno == EAFNOSUPPORT) {
        Report("err EAFNOSUPPORT in send");
    } else if (sent < 0 && (errno == ECONNREFUSED || errno == EHOSTDOWN || errno == EHOSTUNREACH)) {
        // An earlier datagram found no listener: nothing to tell, the test
        // simply gets no answer.
    } else {
        Report("no data sent in send");
    }
    return false;
}

bool StunReceive(int fd, void* buf, size_t* len, uint32_t* ip, uint16_t* port) {
    sockaddr_in from{};
    socklen_t from_len = sizeof(from);
    // On entry *len is the room in buf, on return the bytes received. At most 2048 are read; the
    // rest of a longer datagram is lost.
    size_t room = *len < kDatagramMax ? *len : kDatagramMax;
    ssize_t got = recvfrom(fd, buf, room, 0, reinterpret_cast<sockaddr*>(&from), &from_len);
    if (got < 0) {
        if (errno == ECONNRESET || errno == ECONNREFUSED) {
            Report("Error connection reset - host not reachable");
        } else if (errno == ENOTSOCK) {
            Report("Error fd not a socket");
        } else if (errno != EAGAIN && errno != EINTR) {
            Report("Error receiving");
        }
        *len = 0;
        return false;
    }
    *len = static_cast<size_t>(got);
    *ip = ntohl(from.sin_addr.s_addr);
    *port = ntohs(from.sin_port);
    return true;
}

// On entry mapped->addr is the local address to bind; test 1's answer replaces it with the address
// and port the server saw. Each round repeats the unanswered tests, and the set of answers at the
// end gives the verdict.
int32_t StunClassify(const StunServer& server, StunAddr4* mapped,
                     const std::atomic<bool>* running) {
    Draw16();  // the first draw is discarded
    // Must be read before the loop, which overwrites mapped.
    uint32_t local_ip = mapped->addr;
    Run run;
    for (int draw = 0; draw < kPortPairDraws; ++draw) {
        uint16_t (*scripted)() = g_port_draw.load();
        // The draw is folded into 16384 to 32767, so the second socket's port + 1 is at most 32768
        // and cannot overflow.
        auto port = static_cast<uint16_t>(((scripted != nullptr ? scripted() : Draw16()) & 0x3FFF) +
                                          0x4000);
        run.a = StunOpenSocket(port, local_ip);
        run.b = run.a >= 0 ? StunOpenSocket(static_cast<uint16_t>(port + 1), local_ip) : -1;
        if (run.b >= 0) {
            break;
        }
        // Read before Close, because close may change errno. The second socket is tried only if
        // the first opened, so errno belongs to the one that failed.
        bool busy = errno == EADDRINUSE;
        run.Close();
        // Only a busy port is worth another draw; another failure, such as an address that is not
        // local, would most likely repeat.
        if (!busy) {
            break;
        }
    }
    if (run.a < 0 || run.b < 0) {
        run.Close();
        return kStunFailure;
    }
    StunAddr4 changed;
    changed.addr = server.addr;
    changed.port = server.port;
    StunAddr4 first_mapped;
    // Starts true, so a test 10 that gets no answer never makes the verdict symmetric.
    bool same_mapping = true;
    int waits = 0;
    // A wait ends when its 150 ms are up, whatever arrived meanwhile:
    // datagrams that are no answers (anyone can send them) must not hold
    // the tests. No wait at all while the count is 0.
    int64_t wait_end = 0;
    for (;;) {
        // Checked on every pass; since one poll lasts at most 150 ms, a stop is noticed soon.
        if (running != nullptr && !running->load()) {
            run.Close();
            return kStunFailure;
        }
        pollfd fds[2] = {{run.a, POLLIN, 0}, {run.b, POLLIN, 0}};
        int64_t left = waits == 0 ? 0 : wait_end - PdMonotonicMs();
        // A negative timeout would make poll wait forever, so a deadline already past becomes 0.
        int ready = poll(fds, 2, static_cast<int>(left < 0 ? 0 : left));
        if (ready < 0) {
            // wait_end stays as it is, so signals cannot lengthen a wait.
            if (errno == EINTR) {
                continue;
            }
            run.Close();
            return kStunFailure;
        }
        if (ready > 0) {
            for (const pollfd& fd : fds) {
                if (fd.revents == 0) {
                    continue;
                }
                uint8_t buf[kDatagramMax];
                size_t len = sizeof(buf);
                uint32_t from_ip = 0;
                uint16_t from_port = 0;
                StunMessage answer;
                if (!StunReceive(fd.fd, buf, &len, &from_ip, &from_port) || len < kStunHeaderSize) {
                    continue;
                }
                // The result is not the verdict: a failed decoding keeps the
                // fields before the failure, and common servers (stund among
                // them) put an old-style 0x0020 after their addresses. But
                // only a binding response that frames as a message answers
                // a test: an error response (a server that cannot answer
                // from its other address, say) or a datagram whose length
                // field lies is no answer.
                StunDecode(buf, len, &answer);
                if (answer.type != kStunBindingResponse ||
                    static_cast<size_t>(answer.length) + kStunHeaderSize != len ||
                    !run.Ours(answer.id)) {
                    continue;
                }
                int test = IndexOf(answer.id[0]);
                // Repeated requests can bring several answers to one test; only the first counts.
                if (test < 0 || run.answered[test]) {
                    continue;
                }
                run.answered[test] = true;
                if (test == kTest1) {
                    // An answer may lack either address. The default then stands in, and the
                    // checks for zero before tests 10 and 11 decide whether those are sent.
                    changed = answer.has_changed ? answer.changed : StunAddr4();
                    first_mapped = answer.has_mapped ? answer.mapped : StunAddr4();
                    mapped->family = first_mapped.family;
                    mapped->addr = first_mapped.addr;
                    mapped->port = first_mapped.port;
                    // Zero makes the block below send at once, so test 10, which needs the changed
                    // address, gets its own full five rounds. It happens once, as later answers to
                    // test 1 are dropped above.
                    waits = 0;
                } else if (test == kTest10) {
                    // Test 10 leaves from the same socket as test 1 but goes to the server's other
                    // address. If test 1 was seen from port 40000 and this one from 40001, the
                    // mapping depends on the destination.
                    same_mapping = answer.has_mapped && answer.mapped.addr == first_mapped.addr &&
                                   answer.mapped.port == first_mapped.port;
                }
            }
        }
        // A new round starts after a quiet wait, on the first pass or right after test 1's answer,
        // or when the deadline passed while datagrams kept arriving.
        if (ready == 0 || waits == 0 || PdMonotonicMs() >= wait_end) {
            ++waits;
            if (!run.answered[kTest1]) {
                run.Send(run.a, kTest1, 0, server.addr, server.port);
            }
            if (run.answered[kTest1] && !run.answered[kTest10] && changed.addr != 0 &&
                changed.port != 0) {
                run.Send(run.a, kTest10, 0, changed.addr, changed.port);
            }
            // Tests 2 and 3 use the second socket: test 10 sends from the first to the changed
            // address, which could open the way for replies that should arrive unasked.
            if (!run.answered[kTest2]) {
                run.Send(run.b, kTest2, kStunChangeIp, server.addr, server.port);
            }
            if (!run.answered[kTest3]) {
                run.Send(run.b, kTest3, kStunChangePort, server.addr, server.port);
            }
            if (run.answered[kTest1] && !run.answered[kTest11] && first_mapped.addr != 0 &&
                first_mapped.port != 0) {
                run.Send(run.a, kTest11, 0, first_mapped.addr, first_mapped.port);
            }
            // Set after the sends, so their 10 ms pauses do not shorten the wait for answers.
            wait_end = PdMonotonicMs() + kWaitMs;
        }
        if (waits >= kEmptyWaits) {
            break;
        }
    }
    bool behind = BehindTranslation(first_mapped.addr);
    run.Close();
    if (!run.answered[kTest1]) {
        return kStunBlocked;
    }
    // The order matters, from the changing mapping to the loosest filter down to the strictest.
    // With test 2 silent and test 3 answered the result is kStunRestricted, which DetectNatType
    // returns as 1.
    if (behind) {
        if (!same_mapping) {
            return kStunSymmetric;
        }
        if (run.answered[kTest2]) {
            return kStunFullCone;
        }
        return run.answered[kTest3] ? kStunRestricted : kStunPortRestricted;
    }
    // Without translation only test 2 matters: a reply from another address that gets through
    // means open, silence means a firewall.
    return run.answered[kTest2] ? kStunOpen : kStunFirewall;
}

// Null brings back the real check by binding.
void StunSetTranslationProbeForTest(int (*probe)(uint32_t mapped_ip)) {
    g_probe.store(probe);
}

// Drawn values are still folded into the port range; null returns to the random generator.
void StunSetPortDrawForTest(uint16_t (*draw)()) {
    g_port_draw.store(draw);
}

long StunDatagramsSentForTest() {
    return g_sent.load();
}
