// The discovery responder (see camsim/discovery.h).
#include "camsim/discovery.h"

#include <arpa/inet.h>
#include <cjson/cJSON.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace camsim {
namespace {

// Answers UDP search datagrams on two sockets, one joined to a multicast group and one for
// broadcast, with replies a test script lays out. Open prepares the sockets and starts one thread;
// its loop logs each datagram and hands it to Answer, which copies the script, fills a context and
// sends what BuildDiscoveryAnswer returns. The script and HTTP port are shared with callers under
// a mutex, while the address and port numbers are set before the thread starts. An eventfd takes
// part in the thread's waits, so Stop can also cut a scripted delay short; the descriptors are
// closed after the join.
constexpr char kGroup[] = "239.255.255.250";

// The match is exact and case-sensitive. Nested JSON fields go by dotted names, so omitting "MAC"
// drops the line of the text form, while the JSON form needs "Wired.MAC" or "Wireless.MAC".
bool Omitted(const DiscoveryAnswer& answer, const std::string& name) {
    return std::find(answer.omit.begin(), answer.omit.end(), name) != answer.omit.end();
}

std::string DefaultGateway(const std::string& address) {
    const size_t dot = address.rfind('.');
    return dot == std::string::npos ? std::string() : address.substr(0, dot) + ".1";
}

// The second part of each pair is JSON text that JsonBody parses, so "true" here ends up as a
// boolean and not as a string.
const std::vector<std::pair<std::string, std::string>>& DefaultCapabilities() {
    static const std::vector<std::pair<std::string, std::string>> caps = {
        {"spQRPair", "true"},     {"spWifiPair", "false"},  {"spFisheye", "false"},
        {"spLte", "false"},       {"spSoundPair", "false"}, {"spLinkvisual", "false"},
        {"spOneNet", "false"},    {"spMatchCode", "false"}, {"spLimitMatch", "false"},
        {"spMultiNet", "false"},  {"spWiFi5", "false"},     {"spCloudSim", "false"},
        {"spAPNQRPair", "false"}, {"spBlueTooth", "false"},
    };
    return caps;
}

// Builds the whole tree under root, so one cJSON_Delete at the end frees it. Omitting "Wired" or
// "Wireless" drops the whole array, while a dotted name drops one member and leaves the array with
// its element.
std::string JsonBody(const DiscoveryAnswer& a, const Identity& id, const std::string& ip,
                     const std::string& port) {
    cJSON* root = cJSON_CreateObject();
    const auto text = [&](const char* key, const std::string& value) {
        if (!Omitted(a, key)) {
            cJSON_AddStringToObject(root, key, value.c_str());
        }
    };
    text("Tavi-ID", id.cloudId);
    text("Device-ID", id.deviceId);
    text("Device-Model", id.model);
    text("Device-Type", a.deviceType.empty() ? id.deviceName : a.deviceType);
    text("Software-Version", id.firmware);
    if (!Omitted(a, "Wired")) {
        cJSON* wired = cJSON_AddArrayToObject(root, "Wired");
        // The element belongs to nobody until it is added to the array below; a return in between
        // would leak it.
        cJSON* element = cJSON_CreateObject();
        if (!Omitted(a, "Wired.IP")) {
            cJSON_AddStringToObject(element, "IP",
                                    a.wiredIp.empty() ? ip.c_str() : a.wiredIp.c_str());
        }
        if (!Omitted(a, "Wired.MAC")) {
            cJSON_AddStringToObject(element, "MAC", id.mac.c_str());
        }
        if (!Omitted(a, "Wired.Connected")) {
            cJSON_AddNumberToObject(element, "Connected", a.connected);
        }
        cJSON_AddItemToArray(wired, element);
    }
    if (!Omitted(a, "Wireless")) {
        cJSON* wireless = cJSON_AddArrayToObject(root, "Wireless");
        cJSON* element = cJSON_CreateObject();
        if (!Omitted(a, "Wireless.MAC")) {
            cJSON_AddStringToObject(element, "MAC", id.wirelessMac.c_str());
        }
        cJSON_AddItemToArray(wireless, element);
    }
    if (!Omitted(a, "Capabilities")) {
        cJSON* caps = cJSON_AddObjectToObject(root, "Capabilities");
        // The port sits inside Capabilities, so omitting that object drops it too. It is a number
        // here, and text that does not start with digits becomes 0; TextBody sends the port text
        // unchanged.
        if (!Omitted(a, "Http-Port")) {
            cJSON_AddNumberToObject(caps, "Http-Port", std::atoi(port.c_str()));
        }
        // A script's list replaces the defaults as a whole; the two are not merged.
        const auto& list = a.capabilities.empty() ? DefaultCapabilities() : a.capabilities;
        for (const auto& [name, json] : list) {
            if (Omitted(a, name)) {
                continue;
            }
            // Text that does not parse is sent as a string: true stays a boolean, while a bare
            // word such as abc becomes "abc". This lets a script give a value of the wrong type or
            // a plain word without quoting it.
            cJSON* value = cJSON_Parse(json.c_str());
            if (value == nullptr) {
                value = cJSON_CreateString(json.c_str());
            }
            // The object takes ownership of the value, so it must not be deleted here.
            cJSON_AddItemToObject(caps, name.c_str(), value);
        }
    }
    // cJSON allocates the printed text, so it is copied into body before being freed. A failed
    // print gives an empty object instead of building a string from null.
    char* printed = cJSON_PrintUnformatted(root);
    std::string body = printed != nullptr ? printed : "{}";
    cJSON_free(printed);
    cJSON_Delete(root);
    return body;
}

std::string TextBody(const DiscoveryAnswer& a, const Identity& id, const std::string& ip,
                     const std::string& port) {
    const std::pair<const char*, std::string> lines[] = {
        {"Device-Name", a.deviceType.empty() ? id.deviceName : a.deviceType},
        {"Device-Model", id.model},
        {"Tavi-ID", id.cloudId},
        {"Channel-Cnt", "1"},
        {"IP", a.wiredIp.empty() ? ip : a.wiredIp},
        {"MASK", a.mask},
        {"Gateway", a.gateway.empty() ? DefaultGateway(ip) : a.gateway},
        {"MAC", id.mac},
        {"Http-Port", port},
        {"Device-ID", id.deviceId},
        {"Software-Version", id.firmware},
    };
    std::string body;
    for (const auto& [key, value] : lines) {
        if (!Omitted(a, key)) {
            body += std::string(key) + "=" + value + "\r\n";
        }
    }
    return body;
}

std::string AddressText(const in_addr& address) {
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &address, text, sizeof text);
    return text;
}

// A UDP socket on 0.0.0.0:port (a multicast or broadcast search is sent to
// the group or to 255.255.255.255, never to the camera's own address).
int OpenUdp(uint16_t port, int& error) {
    // Non-blocking, so a datagram that vanishes between poll and recvmsg cannot hang the thread,
    // and a full send buffer shows up as EAGAIN, which Answer waits out together with the stop
    // signal.
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        error = errno;
        return -1;
    }
    const int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    ::setsockopt(fd, IPPROTO_IP, IP_PKTINFO, &one, sizeof one);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(port);
    sa.sin_addr.s_addr = htonl(INADDR_ANY);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
        // Saved before close, which may overwrite errno.
        error = errno;
        ::close(fd);
        return -1;
    }
    return fd;
}

}  // namespace

// --- DatagramLog ------------------------------------------------------------------------------

void DatagramLog::Add(DiscoveryDatagram datagram) {
    // The observer is copied under the lock and called after its release, so it may itself call
    // Snapshot, Count or SetObserver without deadlocking. The datagram is already in the log by
    // then.
    std::function<void(const DiscoveryDatagram&)> observer;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        datagrams_.push_back(datagram);
        observer = observer_;
    }
    changed_.notify_all();
    if (observer) {
        observer(datagram);
    }
}

// Does not wait for an Add in progress, which may still call the former observer after this
// returns. What that observer captured must live until then.
void DatagramLog::SetObserver(std::function<void(const DiscoveryDatagram&)> observer) {
    std::lock_guard<std::mutex> lock(mutex_);
    observer_ = std::move(observer);
}

std::vector<DiscoveryDatagram> DatagramLog::Snapshot() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return datagrams_;
}

size_t DatagramLog::Count() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return datagrams_.size();
}

// The predicate is tested before the first wait, so a count already reached returns true at once,
// and spurious wakeups do not end the wait. False means the time ran out first.
bool DatagramLog::WaitForCount(size_t n, int timeoutMs) const {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                             [&] { return datagrams_.size() >= n; });
}

// Counting starts again from zero, so a later WaitForCount(2) needs two new datagrams. Waiters are
// not woken, as a smaller count cannot satisfy them.
void DatagramLog::Clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    datagrams_.clear();
}

// --- answers ----------------------------------------------------------------------------------

std::string BuildDiscoveryAnswer(const DiscoveryAnswer& a, const AnswerContext& c) {
    std::string datagram;
    // What the answer itself gives wins over the context, for the identity as for the port below.
    // The raw form uses neither.
    const Identity& id = a.identity.has_value() ? *a.identity : c.identity;
    const std::string port = a.httpPort.empty() ? c.httpPort : a.httpPort;
    switch (a.form) {
        case DiscoveryAnswer::Form::Raw:
            datagram = a.raw;
            break;
        case DiscoveryAnswer::Form::Json: {
            const std::string body = JsonBody(a, id, c.ownAddress, port);
            // Content-Length counts the bytes of the body alone, without the header or the padding
            // added at the end.
            datagram = "HDS/1.1 200 OK\r\nCSeq:1\r\nClient-ID:" + c.clientId +
                       "\r\nContent-Type:application/json\r\nContent-Length:" +
                       std::to_string(body.size()) + "\r\n\r\n" + body;
            break;
        }
        case DiscoveryAnswer::Form::KeyValue: {
            const std::string body = TextBody(a, id, c.ownAddress, port);
            datagram = "HDS/1.0 401 Unauthorized\r\nCSeq:1\r\nClient-ID:" + c.clientId +
                       "\r\nWWW-Authenticate:Digest realm=\"HDS\", nonce=\"7f3a9c\"\r\n"
                       "Content-Length:" +
                       std::to_string(body.size()) + "\r\n\r\n" + body;
            break;
        }
    }
    // Fills up with spaces after the body and does not shorten a longer datagram: 300 bytes with
    // padTo 512 get 212 spaces, and Content-Length stays as it was.
    if (datagram.size() < a.padTo) {
        datagram.append(a.padTo - datagram.size(), ' ');
    }
    return datagram;
}

// --- DiscoveryResponder -----------------------------------------------------------------------

DiscoveryResponder::DiscoveryResponder(CameraState& state) : state_(state) {}

// The thread uses this object, and destroying a std::thread that is still joinable ends the
// process, so it must be joined first.
DiscoveryResponder::~DiscoveryResponder() {
    Stop();
}

// Returns 0 or an errno value; address must be dotted IPv4 text. Each failure below closes the
// sockets opened so far and starts no thread. Call Stop before opening again, since assigning to a
// joinable std::thread ends the process.
int DiscoveryResponder::Open(const std::string& address, uint16_t multicastPort,
                             uint16_t broadcastPort) {
    in_addr own{};
    if (::inet_pton(AF_INET, address.c_str(), &own) != 1) {
        return EINVAL;
    }
    int error = 0;
    multicastFd_ = OpenUdp(multicastPort, error);
    if (multicastFd_ < 0) {
        return error;
    }
    ip_mreq join{};
    ::inet_pton(AF_INET, kGroup, &join.imr_multiaddr);
    // Joins on the interface that holds the camera's address; on a host with several interfaces
    // the system would otherwise choose one itself.
    join.imr_interface = own;
    if (::setsockopt(multicastFd_, IPPROTO_IP, IP_ADD_MEMBERSHIP, &join, sizeof join) != 0) {
        error = errno;
        ::close(multicastFd_);
        multicastFd_ = -1;
        return error;
    }
    broadcastFd_ = OpenUdp(broadcastPort, error);
    if (broadcastFd_ < 0) {
        ::close(multicastFd_);
        multicastFd_ = -1;
        return error;
    }
    // Set before the thread starts, which is why the thread reads these without the mutex.
    address_ = address;
    multicastPort_ = multicastPort;
    broadcastPort_ = broadcastPort;
    stopFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    thread_ = std::thread([this] { Run(); });
    return 0;
}

// Takes effect with the next search: Answer works on its own copy, so a sequence already being
// sent finishes with the old script.
void DiscoveryResponder::SetScript(DiscoveryScript script) {
    std::lock_guard<std::mutex> lock(mutex_);
    script_ = std::move(script);
}

void DiscoveryResponder::SetHttpPort(uint16_t port) {
    std::lock_guard<std::mutex> lock(mutex_);
    httpPort_ = std::to_string(port);
}

// The order matters: signal, join, then close. Closing first would leave the thread polling
// descriptor numbers the system may already have given to something else. A second call finds -1
// and no joinable thread, and does nothing.
void DiscoveryResponder::Stop() {
    if (stopFd_ >= 0) {
        const uint64_t one = 1;
        ssize_t written = ::write(stopFd_, &one, sizeof one);
        (void)written;
    }
    if (thread_.joinable()) {
        thread_.join();
    }
    for (int* fd : {&multicastFd_, &broadcastFd_, &stopFd_}) {
        if (*fd >= 0) {
            ::close(*fd);
            *fd = -1;
        }
    }
}

// Returns true when the full time has passed. The stop signal gives false, and so does a failed or
// interrupted poll; callers then drop the rest of the script. With ms of 0 or less the signal is
// not looked at.
bool DiscoveryResponder::Pause(int ms) {
    if (ms <= 0) {
        return true;
    }
    pollfd p{stopFd_, POLLIN, 0};
    return ::poll(&p, 1, ms) == 0;
}

// Waits on both sockets and the stop signal; logs each datagram, then
// answers it when it is a search the script answers on that port.
void DiscoveryResponder::Run() {
    for (;;) {
        pollfd fds[3] = {
            {stopFd_, POLLIN, 0}, {multicastFd_, POLLIN, 0}, {broadcastFd_, POLLIN, 0}};
        if (::poll(fds, 3, -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            return;
        }
        // Checked before the sockets, so datagrams still queued are left unread once a stop is
        // asked for. Nobody reads the eventfd, so it stays readable and ends later waits as well.
        if (fds[0].revents != 0) {
            return;
        }
        // Takes one datagram per ready socket and round. poll reports the socket again while more
        // are queued, so nothing is lost by not draining it here.
        for (int i = 1; i < 3; ++i) {
            if ((fds[i].revents & POLLIN) == 0) {
                continue;
            }
            // Larger than any UDP payload over IPv4, so nothing is cut off. It is static to keep
            // 64 KiB off the stack, and thread_local so that several responders do not share it.
            static thread_local char buf[65536];
            char control[256];
            sockaddr_in from{};
            iovec iov{buf, sizeof buf};
            msghdr msg{};
            msg.msg_name = &from;
            msg.msg_namelen = sizeof from;
            msg.msg_iov = &iov;
            msg.msg_iovlen = 1;
            msg.msg_control = control;
            msg.msg_controllen = sizeof control;
            const ssize_t n = ::recvmsg(fds[i].fd, &msg, 0);
            // An empty datagram gives 0, not an error, and is logged with empty raw text.
            if (n < 0) {
                continue;
            }
            DiscoveryDatagram d;
            d.raw.assign(buf, static_cast<size_t>(n));
            d.peerIp = AddressText(from.sin_addr);
            d.peerPort = ntohs(from.sin_port);
            d.localPort = i == 1 ? multicastPort_ : broadcastPort_;
            // The destination in the IP header tells a search sent to the group from one sent to a
            // broadcast address or straight to the camera. It is copied with memcpy because
            // control data need not be aligned for in_pktinfo.
            for (cmsghdr* cm = CMSG_FIRSTHDR(&msg); cm != nullptr; cm = CMSG_NXTHDR(&msg, cm)) {
                if (cm->cmsg_level == IPPROTO_IP && cm->cmsg_type == IP_PKTINFO) {
                    in_pktinfo info{};
                    std::memcpy(&info, CMSG_DATA(cm), sizeof info);
                    d.destination = AddressText(info.ipi_addr);
                }
            }
            // Logged first, so a search the script leaves unanswered can still be seen. Answer
            // runs on this same thread, so its delays hold back later datagrams in the socket
            // buffers.
            log_.Add(d);
            Answer(fds[i].fd, d);
        }
    }
}

void DiscoveryResponder::Answer(int fd, const DiscoveryDatagram& search) {
    // rfind from position 0 tests the prefix alone, without scanning the rest of the datagram.
    if (search.raw.rfind("SEARCH * ", 0) != 0) {
        return;
    }
    DiscoveryScript script;
    AnswerContext context;
    {
        // Copied so that the lock is not held through the delays below, which would block
        // SetScript and SetHttpPort.
        std::lock_guard<std::mutex> lock(mutex_);
        script = script_;
        context.httpPort = httpPort_;
    }
    const bool multicast = search.localPort == multicastPort_;
    if ((multicast && !script.answerMulticast) || (!multicast && !script.answerBroadcast)) {
        return;
    }
    context.identity = state_.GetIdentity();
    context.ownAddress = address_;
    const size_t at = search.raw.find("Client-ID:");
    if (at != std::string::npos) {
        // 10 is the length of "Client-ID:". If the name is found at 20 and the line end at 33,
        // characters 30 to 32 are taken. A space after the colon is kept, and without a line end
        // the rest of the datagram is the id.
        const size_t begin = at + 10;
        const size_t end = search.raw.find("\r\n", begin);
        context.clientId = search.raw.substr(begin, end == std::string::npos ? end : end - begin);
    }
    // The answer goes back to the sender's address and port through the socket the search came in
    // on, so its source port is the one that was searched.
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(search.peerPort);
    ::inet_pton(AF_INET, search.peerIp.c_str(), &to.sin_addr);
    for (const DiscoveryAnswer& answer : script.answers) {
        // Delays add up, as answers go out one after another: delays of 100 and 200 ms put the
        // second answer at least 300 ms after the search.
        if (!Pause(answer.delayMs)) {
            return;
        }
        const std::string datagram = BuildDiscoveryAnswer(answer, context);
        // The pause stands between copies, not before the first: 3 copies with pauseMs 50 leave at
        // about 0, 50 and 100 ms. With 0 copies nothing is sent, but delayMs has still been
        // waited.
        for (int copy = 0; copy < answer.copies; ++copy) {
            if (copy > 0 && !Pause(answer.pauseMs)) {
                return;
            }
            // A full send buffer waits rather than drops: a script's datagrams
            // all leave, so a test can count them.
            while (::sendto(fd, datagram.data(), datagram.size(), 0,
                            reinterpret_cast<sockaddr*>(&to), sizeof to) < 0 &&
                   (errno == EAGAIN || errno == EWOULDBLOCK || errno == ENOBUFS)) {
                pollfd p[2] = {{stopFd_, POLLIN, 0}, {fd, POLLOUT, 0}};
                // A second without room, or the stop signal, abandons the rest of the script.
                if (::poll(p, 2, 1000) <= 0 || p[0].revents != 0) {
                    return;
                }
            }
        }
    }
}

}  // namespace camsim
