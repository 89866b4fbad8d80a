// dns_responder.cpp - see dns_responder.h.
#include "dns_responder.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstring>

namespace pddns {

namespace {

// Serves DNS over one UDP socket: Start binds it and creates the thread, Serve passes a datagram
// to Answer, and Answer parses it, counts it and builds the reply bytes. The table, the counts and
// the silent flag are shared with callers under lock_, and names are lower-cased on the way in so
// that lookups ignore case. A byte in the wake pipe ends the thread, and Stop joins it before
// closing the descriptors. Malformed queries get no reply and are not counted.
constexpr size_t kHeader = 12;
constexpr uint16_t kTypeA = 1;
constexpr uint16_t kClassIn = 1;

std::string Lower(const std::string& text) {
    std::string out = text;
    for (char& c : out) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return out;
}

void Put16(std::vector<uint8_t>& out, uint16_t v) {
    out.push_back(static_cast<uint8_t>(v >> 8));
    out.push_back(static_cast<uint8_t>(v));
}

}  // namespace

DnsResponder::~DnsResponder() {
    Stop();
}

int DnsResponder::Start(const char* ip) {
    if (started_) {
        return -1;
    }
    ip_ = ip;
    fd_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    // The tests run left to right and stop at the first failure. Stop then closes whatever was
    // opened, since descriptors not yet made are still -1.
    if (fd_ < 0 || inet_pton(AF_INET, ip, &local.sin_addr) != 1 ||
        bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof(local)) != 0 ||
        pipe2(wake_, O_CLOEXEC) != 0) {
        Stop();
        return -1;
    }
    // The bind asked for port 0, so the port the system chose has to be read back. This happens
    // before the thread starts, so port_ does not change while it serves.
    socklen_t len = sizeof(local);
    getsockname(fd_, reinterpret_cast<sockaddr*>(&local), &len);
    port_ = ntohs(local.sin_port);
    if (pthread_create(&thread_, nullptr, &DnsResponder::Entry, this) != 0) {
        Stop();
        return -1;
    }
    // Set only once the thread exists, because Stop joins thread_ when this is true.
    started_ = true;
    return 0;
}

void DnsResponder::Stop() {
    if (started_) {
        ssize_t ignored = write(wake_[1], "x", 1);
        (void)ignored;
        pthread_join(thread_, nullptr);
        started_ = false;
    }
    // Closed after the join, so the thread cannot poll a descriptor number that has been closed
    // and reused. The -1 makes a second Stop harmless.
    for (int* fd : {&fd_, &wake_[0], &wake_[1]}) {
        if (*fd >= 0) {
            close(*fd);
            *fd = -1;
        }
    }
}

std::string DnsResponder::ServerCsv() const {
    return ip_ + ":" + std::to_string(port_);
}

void DnsResponder::Set(const std::string& name, const std::vector<std::string>& addrs) {
    std::vector<uint32_t> parsed;
    for (const std::string& text : addrs) {
        in_addr a{};
        if (inet_pton(AF_INET, text.c_str(), &a) == 1) {
            // Texts that are not IPv4 addresses are dropped. If none is left the name is still
            // known, and gets an empty answer instead of NXDOMAIN.
            parsed.push_back(a.s_addr);
        }
    }
    std::lock_guard<std::mutex> guard(lock_);
    table_[Lower(name)] = parsed;
}

void DnsResponder::Remove(const std::string& name) {
    std::lock_guard<std::mutex> guard(lock_);
    table_.erase(Lower(name));
}

void DnsResponder::SetSilent(bool silent) {
    std::lock_guard<std::mutex> guard(lock_);
    silent_ = silent;
}

int DnsResponder::Queries(const std::string& name) {
    std::lock_guard<std::mutex> guard(lock_);
    auto it = queries_.find(Lower(name));
    return it != queries_.end() ? it->second : 0;
}

int DnsResponder::TotalQueries() {
    std::lock_guard<std::mutex> guard(lock_);
    return total_;
}

bool DnsResponder::WaitQueries(const std::string& name, int n, int ms) {
    std::unique_lock<std::mutex> guard(lock_);
    std::string key = Lower(name);
    // The count runs from the object's creation, not from this call, so a name already asked n
    // times returns true at once.
    return changed_.wait_for(guard, std::chrono::milliseconds(ms), [&] {
        auto it = queries_.find(key);
        return it != queries_.end() && it->second >= n;
    });
}

std::vector<uint8_t> DnsResponder::Answer(const uint8_t* query, size_t len) {
    std::vector<uint8_t> out;
    if (len < kHeader || (query[2] & 0x80) != 0 || query[4] != 0 || query[5] != 1) {
        return out;  // not a query with one question
    }
    size_t at = kHeader;
    std::string name;
    while (at < len && query[at] != 0) {
        uint8_t label = query[at];
        // A length above 63 has one of its top two bits set, as a compression pointer does. The
        // second test keeps the label inside the datagram before it is copied.
        if (label > 63 || at + 1 + label > len || name.size() + label + 1 > 255) {
            return out;  // compressed or broken names are not ours to answer
        }
        if (!name.empty()) {
            name += '.';
        }
        name.append(reinterpret_cast<const char*>(query + at + 1), label);
        at += 1 + label;
    }
    // Room for the closing zero, type and class. For "a.b" the labels fill bytes 12 to 15, at is
    // 16 and the question ends at 21. A name that ran to the end without its zero also fails here.
    if (at + 5 > len) {
        return out;
    }
    uint16_t qtype = static_cast<uint16_t>((query[at + 1] << 8) | query[at + 2]);
    uint16_t qclass = static_cast<uint16_t>((query[at + 3] << 8) | query[at + 4]);
    size_t question_end = at + 5;
    name = Lower(name);

    std::vector<uint32_t> addrs;
    bool known;
    {
        std::lock_guard<std::mutex> guard(lock_);
        // Counted before the silent check and for any type, so WaitQueries also sees queries that
        // get no answer.
        ++queries_[name];
        ++total_;
        changed_.notify_all();
        if (silent_) {
            return out;
        }
        auto it = table_.find(name);
        known = it != table_.end();
        if (known && qtype == kTypeA && qclass == kClassIn) {
            // Copied under the lock, so the reply can be built without holding it.
            addrs = it->second;
        }
    }
    out.push_back(query[0]);
    out.push_back(query[1]);
    // QR, the query's RD, RA; NXDOMAIN for a name we do not know.
    out.push_back(static_cast<uint8_t>(0x80 | (query[2] & 0x01)));
    out.push_back(static_cast<uint8_t>(0x80 | (known ? 0 : 3)));
    Put16(out, 1);
    Put16(out, static_cast<uint16_t>(addrs.size()));
    Put16(out, 0);
    Put16(out, 0);
    // The question is echoed byte for byte, keeping the asker's letter case. Anything after it is
    // left out, which the zero counts above agree with.
    out.insert(out.end(), query + kHeader, query + question_end);
    for (uint32_t addr : addrs) {
        // The two top bits mark a pointer and the rest is offset 12, where the question's name
        // starts. Each record is 16 bytes, so two addresses after a 21-byte question give 53.
        Put16(out, 0xC00C);  // the question's name
        Put16(out, kTypeA);
        Put16(out, kClassIn);
        Put16(out, 0);
        Put16(out, 1);  // TTL 1 s
        Put16(out, 4);
        // The address is already in network order, so its bytes go out as they lie in memory.
        const auto* bytes = reinterpret_cast<const uint8_t*>(&addr);
        out.insert(out.end(), bytes, bytes + 4);
    }
    return out;
}

void* DnsResponder::Entry(void* self) {
    static_cast<DnsResponder*>(self)->Serve();
    return nullptr;
}

// Serves queries until Stop writes to the wake pipe.
void DnsResponder::Serve() {
    for (;;) {
        pollfd fds[2] = {{fd_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
        if (poll(fds, 2, -1) < 0) {
            continue;
        }
        if (fds[1].revents != 0) {
            return;
        }
        uint8_t query[512];
        sockaddr_in from{};
        socklen_t from_len = sizeof(from);
        ssize_t n =
            recvfrom(fd_, query, sizeof(query), 0, reinterpret_cast<sockaddr*>(&from), &from_len);
        if (n <= 0) {
            continue;
        }
        std::vector<uint8_t> answer = Answer(query, static_cast<size_t>(n));
        if (!answer.empty()) {
            sendto(fd_, answer.data(), answer.size(), 0, reinterpret_cast<sockaddr*>(&from),
                   from_len);
        }
    }
}

}  // namespace pddns
