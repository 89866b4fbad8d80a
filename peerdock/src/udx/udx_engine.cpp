// udx_engine.cpp - the ENet host, its service thread and the event hand-off.
#include "udx_engine.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <new>

#include "netaddr.h"
#include "pd_log.h"
#include "pd_tunables.h"
#include "udx_relay_proto.h"

namespace {

// Fewer than 3072 peers keeps '<' out of the first byte of ENet datagrams
// addressed to us (see fastudx.h).
constexpr size_t kMaxPeers = 256;
static_assert(kMaxPeers < 3072, "foreign datagrams are told apart by the peer index");
constexpr int32_t kDefaultBudget = 314572;
// Events handled per locked round before the lock is given up for a while.
constexpr int kEventsPerRound = 256;
// Foreign datagrams copied per round; a flood past this is dropped.
constexpr size_t kForeignPerRound = 1024;
constexpr int kPollIdleMs = 100;
constexpr int kPollBusyMs = 10;
// How often streams are checked against the admission limit.
constexpr int64_t kAdmitCheckMs = 100;
// What a send may be: ENet's own default. Sends are the library's, so
// they need no limit beyond the send budget.
constexpr size_t kMaxPacketSent = ENET_HOST_DEFAULT_MAXIMUM_PACKET_SIZE;

// ENet's own allocator aborts the process when malloc fails; ours returns
// null to ENet, whose callers handle it.
void EnetNoMemory() {}

std::once_flag g_enet_once;
bool g_enet_ok = false;

// ENet keeps its time with gettimeofday. A wall clock set on or back (NTP
// on a camera that booted in 1970, or by hand) would make every packet in
// flight look long overdue and drop its stream, or make acknowledgements
// look as if they came from the future. So before each use ENet's time is
// put back on the monotonic clock whenever the two have drifted apart by
// more than a little. The base is one value for the whole process; every
// engine sets it alike, so engines never pull it different ways.
constexpr enet_uint32 kEnetClockSlackMs = 250;

void SyncEnetClock() {
    const auto want = static_cast<enet_uint32>(PdMonotonicMs());
    // ENet's times wrap at 32 bits: ahead by `apart`, or behind by 2^32 - apart.
    const enet_uint32 apart = enet_time_get() - want;
    if (apart > kEnetClockSlackMs && apart < 0u - kEnetClockSlackMs) {
        enet_time_set(want);
    }
}

// ENet's sends and immediate disconnects, its clock checked first.
void FlushHost(ENetHost* host) {
    SyncEnetClock();
    enet_host_flush(host);
}

void DisconnectNow(ENetPeer* peer) {
    SyncEnetClock();
    enet_peer_disconnect_now(peer, 0);
}

bool EnetInitOnce() {
    std::call_once(g_enet_once, [] {
        ENetCallbacks callbacks{};
        callbacks.malloc = &malloc;
        callbacks.free = &free;
        callbacks.no_memory = &EnetNoMemory;
        g_enet_ok = enet_initialize_with_callbacks(ENET_VERSION, &callbacks) == 0;
    });
    return g_enet_ok;
}

// ENet may outlive this library in the process (the host can use it too):
// its out-of-memory hook must not point into unmapped code after an unload.
__attribute__((destructor)) void EnetForgetOurHook() {
    if (g_enet_ok) {
        ENetCallbacks callbacks{};
        callbacks.malloc = &malloc;
        callbacks.free = &free;
        callbacks.no_memory = &abort;
        enet_initialize_with_callbacks(ENET_VERSION, &callbacks);
    }
}

// The items of the round in progress on this thread: ENet calls the
// intercept from inside enet_host_service, which only the service thread
// calls.
thread_local std::vector<UdxEngine::Item>* t_round_items = nullptr;
thread_local size_t t_round_foreign = 0;
thread_local UdxEngine* t_round_engine = nullptr;
// The engine whose sinks this thread is calling (its service thread while
// it delivers), or null.
thread_local const UdxEngine* t_sink_engine = nullptr;

int InterceptDatagram(ENetHost* host, ENetEvent* /*event*/) {
    if (t_round_items == nullptr || host->receivedDataLength == 0) {
        return 0;  // garbage that ENet will drop
    }
    if (host->receivedData[0] != '<') {
        t_round_engine->BeforeDatagramLocked(host->receivedData, host->receivedDataLength);
        return 0;  // ENet's
    }
    if (t_round_foreign >= kForeignPerRound) {
        return 1;
    }
    try {
        UdxEngine::Item item(UdxEngine::Item::kForeign);
        item.from.sin_family = AF_INET;
        item.from.sin_addr.s_addr = host->receivedAddress.host;
        item.from.sin_port = htons(host->receivedAddress.port);
        item.bytes.assign(host->receivedData, host->receivedData + host->receivedDataLength);
        t_round_items->push_back(std::move(item));
        ++t_round_foreign;
    } catch (...) {
        // Out of memory: the datagram is lost, as on a full socket buffer.
    }
    return 1;
}

void PacketFreed(ENetPacket* packet) {
    auto* stream = static_cast<UdxStream*>(packet->userData);
    stream->in_flight_.fetch_sub(static_cast<int64_t>(packet->dataLength),
                                 std::memory_order_relaxed);
    stream->waiter_.Signal();
}

// A packet a sink sent: counted apart as well (see StreamSend).
void SinkPacketFreed(ENetPacket* packet) {
    auto* stream = static_cast<UdxStream*>(packet->userData);
    stream->sink_in_flight_.fetch_sub(static_cast<int64_t>(packet->dataLength),
                                      std::memory_order_relaxed);
    PacketFreed(packet);
}

bool ParseIpOrAny(const char* ip, uint32_t* out) {
    if (ip == nullptr || ip[0] == '\0' || std::strcmp(ip, "0") == 0) {
        *out = ENET_HOST_ANY;
        return true;
    }
    in_addr parsed{};
    if (inet_pton(AF_INET, ip, &parsed) != 1) {
        return false;
    }
    *out = parsed.s_addr;
    return true;
}

}  // namespace

IFastUdx* CreateFastUdx() {
    return new (std::nothrow) UdxEngine();
}

int32_t UdxEngine::Create(const char* ip, uint16_t port) {
    std::lock_guard<std::mutex> guard(lock_);
    if (created_) {
        return -1;
    }
    if (!EnetInitOnce()) {
        PD_LOGE("udx: enet init failed");
        return -1;
    }
    ENetAddress address{};
    if (!ParseIpOrAny(ip, &address.host)) {
        return -1;
    }
    address.port = port;
    SyncEnetClock();
    host_ = enet_host_create(&address, kMaxPeers, kUdxChannels, 0, 0);
    if (host_ == nullptr) {
        PD_LOGE("udx: cannot open the udp service");
        return -1;
    }
    int flags = fcntl(host_->socket, F_GETFD);
    if (flags >= 0) {
        fcntl(host_->socket, F_SETFD, flags | FD_CLOEXEC);
    }
    host_->intercept = &InterceptDatagram;
    // See the header's point 5.
    host_->maximumPacketSize = max_packet_;
    host_->maximumWaitingData = max_waiting_;
    try {
        held_seen_.assign(host_->peerCount, 0);
    } catch (...) {
        enet_host_destroy(host_);
        host_ = nullptr;
        return -1;
    }
    wake_fd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wake_fd_ < 0) {
        enet_host_destroy(host_);
        host_ = nullptr;
        return -1;
    }
    local_.sin_family = AF_INET;
    local_.sin_addr.s_addr = address.host;
    local_.sin_port = htons(host_->address.port);

    running_.store(true);
    if (pthread_create(&thread_, nullptr, &UdxEngine::ServiceEntry, this) != 0) {
        running_.store(false);
        close(wake_fd_);
        wake_fd_ = -1;
        enet_host_destroy(host_);
        host_ = nullptr;
        PD_LOGE("udx: cannot start the service thread");
        return -1;
    }
    thread_started_ = true;
    created_ = true;
    return 0;
}

void UdxEngine::Destroy() {
    if (thread_started_) {
        if (pthread_equal(pthread_self(), thread_)) {
            // Joining ourselves would hang the process; refuse loudly.
            PD_LOGE("udx: Destroy called from a sink, refused");
            return;
        }
        running_.store(false);
        Wake();
        pthread_join(thread_, nullptr);
        thread_started_ = false;
    }
    {
        std::lock_guard<std::mutex> guard(lock_);
        for (UdxStream* stream : streams_) {
            if (stream->peer_ != nullptr) {
                stream->peer_->data = nullptr;
                // Tells the peer and frees the peer's queued packets, whose
                // free callbacks still find their stream.
                DisconnectNow(stream->peer_);
                stream->peer_ = nullptr;
            }
            delete stream;
        }
        streams_.clear();
        for (Item& item : local_items_) {
            if (item.type == Item::kBroken) {
                delete item.stream;
            }
        }
        local_items_.clear();
        if (host_ != nullptr) {
            enet_host_destroy(host_);
            host_ = nullptr;
        }
    }
    if (wake_fd_ >= 0) {
        close(wake_fd_);
        wake_fd_ = -1;
    }
    delete this;
}

void UdxEngine::SetUnknownPackSink(IUdxUnkownPackSink* sink) {
    unknown_sink_.store(sink);
}

void UdxEngine::SetTcpSink(IUdxTcpSink* sink) {
    tcp_sink_.store(sink);
}

// Kept for callers written against the engine's traditional start order.
void UdxEngine::SetOptionA(int32_t /*value*/) {}
void UdxEngine::SetOptionB(int32_t /*value*/) {}

const sockaddr_in* UdxEngine::GetLocalAddr() {
    std::lock_guard<std::mutex> guard(lock_);
    return created_ ? &local_ : nullptr;
}

int32_t UdxEngine::SendTo(const sockaddr_in* to, const void* data, int32_t len) {
    if (to == nullptr || data == nullptr || len < 0) {
        return -1;
    }
    std::lock_guard<std::mutex> guard(lock_);
    if (host_ == nullptr) {
        return -1;
    }
    ENetAddress address{};
    address.host = to->sin_addr.s_addr;
    address.port = ntohs(to->sin_port);
    ENetBuffer buffer{};
    buffer.data = const_cast<void*>(data);
    buffer.dataLength = static_cast<size_t>(len);
    int sent = enet_socket_send(host_->socket, &address, &buffer, 1);
    return sent == len ? 0 : -1;
}

void UdxEngine::SetReceiveLimits(uint32_t max_packet, uint32_t max_waiting,
                                 uint64_t max_waiting_total) {
    std::lock_guard<std::mutex> guard(lock_);
    if (max_packet != 0) {
        max_packet_ = max_packet;
    }
    if (max_waiting != 0) {
        max_waiting_ = max_waiting;
    }
    if (max_waiting_total != 0) {
        max_waiting_total_ = max_waiting_total;
    }
    if (host_ != nullptr) {
        host_->maximumPacketSize = max_packet_;
        host_->maximumWaitingData = max_waiting_;
    }
}

void UdxEngine::SetAdmitLimit(uint32_t ms) {
    std::lock_guard<std::mutex> guard(lock_);
    admit_limit_ms_ = ms;
    next_admit_check_ms_ = 0;
}

void UdxEngine::CountHeldLocked() {
    held_total_ = 0;
    for (size_t i = 0; i < host_->peerCount && i < held_seen_.size(); ++i) {
        held_seen_[i] = host_->peers[i].totalWaitingData;
        held_total_ += held_seen_[i];
    }
    last_peer_ = nullptr;
}

void UdxEngine::NoteHeldLocked(ENetPeer* peer) {
    auto index = static_cast<size_t>(peer - host_->peers);
    if (index >= held_seen_.size()) {
        return;
    }
    size_t now = peer->totalWaitingData;
    held_total_ = held_total_ - held_seen_[index] + now;
    held_seen_[index] = now;
}

void UdxEngine::BeforeDatagramLocked(const uint8_t* data, size_t len) {
    // What the previous datagram left its peer holding.
    if (last_peer_ != nullptr) {
        NoteHeldLocked(last_peer_);
        last_peer_ = nullptr;
    }
    host_->maximumWaitingData = max_waiting_;
    if (len < 2) {
        return;
    }
    uint32_t peer_id = (static_cast<uint32_t>(data[0]) << 8) | data[1];
    peer_id &=
        ~static_cast<uint32_t>(ENET_PROTOCOL_HEADER_FLAG_MASK | ENET_PROTOCOL_HEADER_SESSION_MASK);
    if (peer_id >= host_->peerCount) {
        return;  // a connect, or no peer of ours: nothing is queued for it
    }
    ENetPeer* peer = &host_->peers[peer_id];
    NoteHeldLocked(peer);
    last_peer_ = peer;
    uint64_t others = held_total_ - peer->totalWaitingData;
    uint64_t room = others < max_waiting_total_ ? max_waiting_total_ - others : 0;
    // A peer that logged in may always hold one packet, so peers that never
    // log in cannot starve it by filling the total.
    auto* stream = static_cast<UdxStream*>(peer->data);
    if (room == 0 && stream != nullptr && stream->admitted_.load(std::memory_order_relaxed)) {
        room = 1;
    }
    // ENet refuses a new packet once the peer holds this much.
    host_->maximumWaitingData = static_cast<size_t>(std::min<uint64_t>(max_waiting_, room));
}

void UdxEngine::CloseUnadmittedLocked() {
    if (admit_limit_ms_ == 0) {
        return;
    }
    int64_t now = PdMonotonicMs();
    if (now < next_admit_check_ms_) {
        return;
    }
    next_admit_check_ms_ = now + kAdmitCheckMs;
    std::vector<UdxStream*> late;
    try {
        for (UdxStream* stream : streams_) {
            if (stream->kind_ != UdxStream::Kind::kOutgoing && stream->connect_reported_ &&
                !stream->closing_ && !stream->admitted_.load(std::memory_order_relaxed) &&
                now - stream->up_at_ms_ >= static_cast<int64_t>(admit_limit_ms_)) {
                late.push_back(stream);
            }
        }
    } catch (...) {
        return;  // next check
    }
    for (UdxStream* stream : late) {
        char ip[16] = "";
        IpToString(stream->remote_.sin_addr.s_addr, ip, sizeof(ip));
        PD_LOGI("udx: <%s:%u> no login within %u ms, closed", ip,
                static_cast<unsigned>(ntohs(stream->remote_.sin_port)), admit_limit_ms_);
        CloseLocked(stream);
    }
}

IUdxTurn* UdxEngine::GetTurn() {
    return this;
}

void UdxEngine::SetPeerTimeout(uint32_t min_ms, uint32_t max_ms) {
    std::lock_guard<std::mutex> guard(lock_);
    timeout_min_ms_ = min_ms;
    timeout_max_ms_ = std::max(min_ms, max_ms);
    for (UdxStream* stream : streams_) {
        if (stream->peer_ != nullptr) {
            ApplyTimeoutsLocked(stream->peer_);
        }
    }
}

void UdxEngine::ApplyTimeoutsLocked(ENetPeer* peer) const {
    enet_peer_timeout(peer, 0, timeout_min_ms_, timeout_max_ms_);
    // A silent peer is noticed only through an unanswered ping; ping often
    // enough that short time-outs mean what they say.
    uint32_t ping = std::clamp<uint32_t>(timeout_max_ms_ / 4, 50, 500);
    enet_peer_ping_interval(peer, ping);
}

UdxStream* UdxEngine::NewStreamLocked(ENetPeer* peer, UdxStream::Kind kind) {
    int32_t id = next_id_.fetch_add(1);
    if (id <= 0) {  // wrapped: ids stay positive, GetSocket's "usable" mark
        next_id_.store(2);
        id = 1;
    }
    auto* stream = new (std::nothrow) UdxStream(this, peer, kind, id, kDefaultBudget);
    if (stream == nullptr) {
        return nullptr;
    }
    try {
        streams_.push_back(stream);
    } catch (...) {
        delete stream;
        return nullptr;
    }
    peer->data = stream;
    ApplyTimeoutsLocked(peer);
    return stream;
}

IUdxTcp* UdxEngine::Connect(const sockaddr_in* to) {
    if (to == nullptr) {
        return nullptr;
    }
    std::lock_guard<std::mutex> guard(lock_);
    if (host_ == nullptr) {
        return nullptr;
    }
    ENetAddress address{};
    address.host = to->sin_addr.s_addr;
    address.port = ntohs(to->sin_port);
    ENetPeer* peer = enet_host_connect(host_, &address, kUdxChannels, kUdxStreamMagic);
    if (peer == nullptr) {
        return nullptr;
    }
    UdxStream* stream = NewStreamLocked(peer, UdxStream::Kind::kOutgoing);
    if (stream == nullptr) {
        enet_peer_reset(peer);
        return nullptr;
    }
    FlushHost(host_);
    Wake();  // the service thread's poll interval follows the stream count
    return stream;
}

IUdxTcp* UdxEngine::OpenChannel(const char* ip, uint16_t port, const char* name) {
    if (name == nullptr) {
        return nullptr;
    }
    size_t name_len = strnlen(name, kUdxRelayMaxName + 1);
    uint32_t relay_ip = 0;
    if (name_len == 0 || name_len > kUdxRelayMaxName || ip == nullptr ||
        !ParseIpOrAny(ip, &relay_ip) || relay_ip == ENET_HOST_ANY || port == 0) {
        PD_LOGE("udx: OpenChannel refused: bad relay address or channel name");
        return nullptr;
    }
    std::lock_guard<std::mutex> guard(lock_);
    if (host_ == nullptr) {
        return nullptr;
    }
    ENetAddress address{};
    address.host = relay_ip;
    address.port = port;
    ENetPeer* peer = enet_host_connect(host_, &address, kUdxChannels, kUdxRelayMagic);
    if (peer == nullptr) {
        return nullptr;
    }
    UdxStream* stream = NewStreamLocked(peer, UdxStream::Kind::kRelay);
    if (stream == nullptr) {
        enet_peer_reset(peer);
        return nullptr;
    }
    std::memcpy(stream->relay_name_, name, name_len);
    stream->relay_name_len_ = name_len;
    FlushHost(host_);
    Wake();
    return stream;
}

void UdxEngine::CloseAll() {
    std::lock_guard<std::mutex> guard(lock_);
    // CloseLocked may detach a stream from streams_; walk a copy.
    std::vector<UdxStream*> relays;
    for (UdxStream* stream : streams_) {
        if (stream->kind_ == UdxStream::Kind::kRelay) {
            relays.push_back(stream);
        }
    }
    for (UdxStream* stream : relays) {
        CloseLocked(stream);
    }
}

int32_t UdxEngine::StreamSend(UdxStream* stream, uint8_t channel, const void* data, int32_t len) {
    if (len < 0 || (data == nullptr && len > 0)) {
        return 0;
    }
    std::lock_guard<std::mutex> guard(lock_);
    if (stream->peer_ == nullptr || stream->closing_ || stream->socket_.load() == 0) {
        return 0;
    }
    int64_t in_flight = stream->in_flight_.load(std::memory_order_relaxed);
    int64_t budget = stream->budget_.load(std::memory_order_relaxed);
    // A sink cannot wait for room: the acknowledgements that make it come
    // in on this very thread, which would stall every stream. Its sends
    // (answers to what the peer sent) pass whatever others have in flight,
    // as long as they alone keep to the budget; a peer that leaves a
    // budget's worth of answers unacknowledged is closed.
    const bool from_sink = t_sink_engine == this;
    if (in_flight > 0 && in_flight + len > budget) {
        if (!from_sink) {
            return 0;
        }
        int64_t answers = stream->sink_in_flight_.load(std::memory_order_relaxed);
        if (answers > 0 && answers + len > budget) {
            PD_LOGE("udx: stream %d leaves %lld bytes of answers unacknowledged, closed",
                    stream->id_, static_cast<long long>(answers));
            CloseLocked(stream);
            return 0;
        }
    }
    ENetPacket* packet =
        enet_packet_create(data, static_cast<size_t>(len), ENET_PACKET_FLAG_RELIABLE);
    if (packet == nullptr) {
        return 0;
    }
    host_->maximumPacketSize = kMaxPacketSent;
    int queued = enet_peer_send(stream->peer_, channel, packet);
    host_->maximumPacketSize = max_packet_;
    if (queued < 0) {
        enet_packet_destroy(packet);
        return 0;
    }
    // Counted only once ENet holds it: a refused packet never reaches the
    // free callback.
    packet->userData = stream;
    packet->freeCallback = from_sink ? &SinkPacketFreed : &PacketFreed;
    stream->in_flight_.fetch_add(len, std::memory_order_relaxed);
    if (from_sink) {
        stream->sink_in_flight_.fetch_add(len, std::memory_order_relaxed);
    }
    FlushHost(host_);
    return 1;
}

void UdxEngine::StreamClose(UdxStream* stream) {
    std::lock_guard<std::mutex> guard(lock_);
    CloseLocked(stream);
}

void UdxEngine::CloseLocked(UdxStream* stream) {
    if (stream->closing_ || stream->peer_ == nullptr) {
        return;
    }
    stream->closing_ = true;
    stream->socket_.store(0, std::memory_order_release);
    stream->waiter_.Break();
    ENetPeer* peer = stream->peer_;
    if (peer->state == ENET_PEER_STATE_CONNECTED ||
        peer->state == ENET_PEER_STATE_DISCONNECT_LATER) {
        // ENet reports the end with a disconnect event once the queued data
        // is out and the peer has answered (or timed out).
        enet_peer_disconnect_later(peer, 0);
        FlushHost(host_);
        return;
    }
    // Not up yet, or already on its way out: ENet would drop the peer
    // without an event, so the events are made here and delivered by the
    // service thread.
    try {
        local_items_.reserve(local_items_.size() + 2);
    } catch (...) {
        return;  // no room for the events: leave the peer to ENet's own end
    }
    DropPeerLocked(stream, local_items_);
    Wake();
}

void UdxEngine::DropPeerLocked(UdxStream* stream, std::vector<Item>& items) {
    ENetPeer* peer = stream->peer_;
    peer->data = nullptr;
    DisconnectNow(peer);
    DetachLocked(stream);
    if (!stream->connect_reported_) {
        Item connect(Item::kConnect);
        connect.stream = stream;
        connect.error = kUdxErrClosed;
        items.push_back(std::move(connect));
    }
    Item broken(Item::kBroken);
    broken.stream = stream;
    items.push_back(std::move(broken));
}

void UdxEngine::DetachLocked(UdxStream* stream) {
    stream->peer_ = nullptr;
    stream->socket_.store(0, std::memory_order_release);
    stream->waiter_.Break();
    auto it = std::find(streams_.begin(), streams_.end(), stream);
    if (it != streams_.end()) {
        streams_.erase(it);
    }
}

void UdxEngine::MarkUpLocked(UdxStream* stream, std::vector<Item>& items) {
    stream->connect_reported_ = true;
    stream->up_at_ms_ = PdMonotonicMs();
    stream->socket_.store(stream->id_, std::memory_order_release);
    Item item(Item::kConnect);
    item.stream = stream;
    items.push_back(std::move(item));
}

void UdxEngine::Wake() {
    if (wake_fd_ >= 0) {
        uint64_t one = 1;
        ssize_t ignored = write(wake_fd_, &one, sizeof(one));
        (void)ignored;
    }
}

void* UdxEngine::ServiceEntry(void* self) {
    static_cast<UdxEngine*>(self)->ServiceLoop();
    return nullptr;
}

// The service thread: waits on the socket and the wake descriptor, services
// ENet under the lock, then delivers to the sinks without it. Stopped by
// running_ going false and a wake; touches only this engine and its streams.
void UdxEngine::ServiceLoop() {
    std::vector<Item> items;
    std::vector<Item> foreign;  // apart, so the room kept for events stays free
    bool more = false;
    while (running_.load()) {
        if (!more) {
            pollfd fds[2] = {{host_->socket, POLLIN, 0}, {wake_fd_, POLLIN, 0}};
            int wait_ms;
            {
                std::lock_guard<std::mutex> guard(lock_);
                wait_ms = streams_.empty() ? kPollIdleMs : kPollBusyMs;
            }
            poll(fds, 2, wait_ms);
            if ((fds[1].revents & POLLIN) != 0) {
                uint64_t count = 0;
                ssize_t ignored = read(wake_fd_, &count, sizeof(count));
                (void)ignored;
            }
            if (!running_.load()) {
                break;
            }
        }
        try {
            std::lock_guard<std::mutex> guard(lock_);
            ServiceRoundLocked(items, foreign, more);
            CloseUnadmittedLocked();
        } catch (...) {
            // Out of memory before ENet was asked for an event: what was
            // collected is delivered; the rest waits in ENet for next round.
            more = true;
        }
        Deliver(foreign);
        Deliver(items);
        foreign.clear();
        items.clear();
    }
}

void UdxEngine::ServiceRoundLocked(std::vector<Item>& items, std::vector<Item>& foreign,
                                   bool& more) {
    items.reserve(items.size() + local_items_.size());  // the moves below cannot throw
    for (Item& item : local_items_) {
        items.push_back(std::move(item));
    }
    local_items_.clear();
    struct RoundScope {
        RoundScope(UdxEngine* engine, std::vector<Item>* round) {
            t_round_engine = engine;
            t_round_items = round;
            t_round_foreign = 0;
        }
        ~RoundScope() {
            t_round_items = nullptr;
            t_round_engine = nullptr;
        }
    } scope(this, &foreign);
    CountHeldLocked();
    more = false;
    int handled = 0;
    for (;;) {
        // Room for the two items an event can make, taken before ENet hands
        // the event out, so running out of memory cannot lose it half-way.
        items.reserve(items.size() + 2);
        ENetEvent event{};
        // Each call reads the clock afresh: a round of many events is no
        // longer exposed to a clock set on or back than a single call.
        SyncEnetClock();
        int result = enet_host_service(host_, &event, 0);
        if (result < 0) {
            // A receive error (for example a datagram too long for ENet's
            // buffer, already consumed): the next round starts with poll,
            // which returns at once while datagrams wait and keeps a
            // lasting error from spinning the thread.
            break;
        }
        if (result == 0) {
            break;
        }
        HandleEventLocked(event, items);
        if (++handled >= kEventsPerRound) {
            more = true;
            break;
        }
    }
}

void UdxEngine::HandleEventLocked(const ENetEvent& event, std::vector<Item>& items) {
    ENetPeer* peer = event.peer;
    auto* stream = static_cast<UdxStream*>(peer->data);
    switch (event.type) {
        case ENET_EVENT_TYPE_CONNECT: {
            if (peer->channelCount < kUdxChannels) {
                // ENet lets either side open fewer channels than asked for.
                // Such a peer could never take a message or a relay notice:
                // every send on the missing channel would fail for good, and
                // an answer waiting for room would hold this thread.
                if (stream == nullptr) {
                    enet_peer_disconnect_now(peer, kUdxRelayRefused);
                } else {
                    // The room for both events was taken before ENet handed
                    // out this one.
                    stream->closing_ = true;
                    DropPeerLocked(stream, items);
                }
                return;
            }
            if (stream == nullptr) {
                // A peer client's stream; anything else on our port is
                // turned away.
                if (event.data != kUdxStreamMagic ||
                    (stream = NewStreamLocked(peer, UdxStream::Kind::kAccepted)) == nullptr) {
                    enet_peer_disconnect_now(peer, kUdxRelayRefused);
                    return;
                }
                MarkUpLocked(stream, items);
            } else if (stream->kind_ == UdxStream::Kind::kRelay) {
                uint8_t message[1 + kUdxRelayMaxName];
                message[0] = kUdxRelayRegister;
                std::memcpy(message + 1, stream->relay_name_, stream->relay_name_len_);
                ENetPacket* packet = enet_packet_create(message, 1 + stream->relay_name_len_,
                                                        ENET_PACKET_FLAG_RELIABLE);
                if (packet == nullptr || enet_peer_send(peer, kUdxChannelControl, packet) < 0) {
                    if (packet != nullptr) {
                        enet_packet_destroy(packet);
                    }
                    enet_peer_disconnect(peer, 0);
                }
            } else {
                MarkUpLocked(stream, items);
            }
            return;
        }
        case ENET_EVENT_TYPE_RECEIVE: {
            if (stream == nullptr || stream->closing_ || event.channelID > kUdxChannelControl) {
                enet_packet_destroy(event.packet);
                return;
            }
            if (event.channelID == kUdxChannelControl) {
                if (stream->kind_ == UdxStream::Kind::kRelay && !stream->connect_reported_ &&
                    event.packet->dataLength >= 1 && event.packet->data[0] == kUdxRelayPaired) {
                    MarkUpLocked(stream, items);
                }
                enet_packet_destroy(event.packet);
                return;
            }
            // Channels are sequenced apart, so the partner's first data can
            // overtake the pairing notice: data proves the pairing too.
            if (!stream->connect_reported_) {
                MarkUpLocked(stream, items);
            }
            Item item(event.channelID == kUdxChannelBytes ? Item::kRead : Item::kMsgRead);
            item.stream = stream;
            item.packet = event.packet;
            items.push_back(std::move(item));
            return;
        }
        case ENET_EVENT_TYPE_DISCONNECT: {
            if (stream == nullptr) {
                return;
            }
            peer->data = nullptr;
            DetachLocked(stream);
            if (!stream->connect_reported_) {
                Item connect(Item::kConnect);
                connect.stream = stream;
                connect.error = stream->closing_  ? kUdxErrClosed
                                : event.data != 0 ? static_cast<int32_t>(event.data)
                                                  : kUdxErrTimeout;
                items.push_back(std::move(connect));
            }
            Item broken(Item::kBroken);
            broken.stream = stream;
            items.push_back(std::move(broken));
            return;
        }
        case ENET_EVENT_TYPE_NONE:
            return;
    }
}

void UdxEngine::Deliver(std::vector<Item>& items) {
    struct SinkScope {
        explicit SinkScope(const UdxEngine* engine) { t_sink_engine = engine; }
        ~SinkScope() { t_sink_engine = nullptr; }
    } scope(this);
    IUdxTcpSink* tcp = tcp_sink_.load();
    IUdxUnkownPackSink* unknown = unknown_sink_.load();
    for (Item& item : items) {
        switch (item.type) {
            case Item::kConnect:
                if (tcp != nullptr) {
                    tcp->OnStreamConnect(item.stream, item.error);
                }
                break;
            case Item::kBroken:
                if (tcp != nullptr) {
                    tcp->OnStreamBroken(item.stream);
                }
                delete item.stream;
                break;
            case Item::kRead:
            case Item::kMsgRead: {
                if (tcp != nullptr) {
                    auto len = static_cast<int32_t>(item.packet->dataLength);
                    if (item.type == Item::kRead) {
                        tcp->OnStreamRead(item.stream, item.packet->data, len);
                    } else {
                        tcp->OnStreamMsgRead(item.stream, item.packet->data, len);
                    }
                }
                enet_packet_destroy(item.packet);  // received packets touch no host state
                break;
            }
            case Item::kForeign:
                if (unknown != nullptr) {
                    unknown->OnUnknownPacket(&item.from, item.bytes.data(),
                                             static_cast<int32_t>(item.bytes.size()));
                }
                break;
        }
    }
}
