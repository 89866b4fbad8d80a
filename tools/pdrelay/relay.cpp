// relay.cpp - pairing by channel name and forwarding between paired links.
#include "relay.h"

#include <arpa/inet.h>
#include <enet/enet.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "enet_wait.h"
#include "udx_relay_proto.h"

// Named (not anonymous) because PdRelay::State, a type of the header, holds
// links.
namespace pdrelay_detail {

// Pairs ENet peers that register the same name and passes their packets to each other. An accepted
// peer has a Link, reached through peer->data and listed in State::links until its disconnect
// event or Stop, and the first link of a pair holds the name for both. Start builds the host and
// hands it to the thread in Loop, which alone touches the links until Stop has joined it. Bytes
// queued for a link are counted when forwarded and taken off in PacketFreed, so a slow receiver
// ends its pair instead of filling memory.
struct Link {
    ENetPeer* peer = nullptr;
    Link* partner = nullptr;
    std::string name;
    bool registered = false;  // holds its name in State::names
    bool dropping = false;    // a disconnect was asked for
    std::chrono::steady_clock::time_point since;
    size_t pending = 0;    // bytes forwarded to this link, not yet acknowledged
    bool carried = false;  // has forwarded data from this link
};

}  // namespace pdrelay_detail

namespace {

using pdrelay_detail::Link;

// Room for the link that is turned away with kUdxRelayFull instead of being
// ignored by ENet.
constexpr size_t kSparePeers = 8;

// ENet calls this when it destroys a forwarded packet, whether delivered or thrown out with its
// peer's queue. userData is the receiving link, so that Link must outlive the packets queued to
// its peer. The min keeps pending from wrapping below zero.
void PacketFreed(ENetPacket* packet) {
    auto* link = static_cast<Link*>(packet->userData);
    link->pending -= std::min(link->pending, packet->dataLength);
}

}  // namespace

struct PdRelay::State {
    ENetHost* host = nullptr;
    std::vector<pdrelay_detail::Link*> links;
    std::unordered_map<std::string, pdrelay_detail::Link*> names;  // waiting or paired
};

PdRelay::~PdRelay() {
    Stop();
}

int PdRelay::Start(const PdRelayOptions& options) {
    if (started_ || enet_initialize() != 0) {
        return -1;
    }
    options_ = options;
    ENetAddress address{};
    if (inet_pton(AF_INET, options.ip, &address.host) != 1) {
        return -1;
    }
    address.port = options.port;
    state_ = new State();
    // With 256 links ENet gets 264 peer slots, so a 257th connect still reaches Loop and can be
    // told that the relay is full.
    state_->host = enet_host_create(&address, options.max_links + kSparePeers, kUdxChannels, 0, 0);
    if (state_->host == nullptr) {
        delete state_;
        state_ = nullptr;
        return -1;
    }
    // What one link may make the relay hold: packets larger than a link may
    // have pending could never be forwarded, and unfinished packets are held
    // only up to that much (ENet's defaults let each link hold 64 MiB that
    // it never finishes). A register packet always fits.
    const size_t limit = std::clamp<size_t>(options.max_pending_bytes, 1 + kUdxRelayMaxName,
                                            ENET_HOST_DEFAULT_MAXIMUM_PACKET_SIZE);
    state_->host->maximumPacketSize = limit;
    state_->host->maximumWaitingData = limit;
    // Read from the host, because with port 0 the system has only now chosen one.
    port_ = state_->host->address.port;
    // Set before the thread exists, or Loop could see false and return at once.
    running_.store(true);
    if (pthread_create(&thread_, nullptr, &PdRelay::Entry, this) != 0) {
        enet_host_destroy(state_->host);
        delete state_;
        state_ = nullptr;
        return -1;
    }
    started_ = true;
    return 0;
}

// Does nothing unless Start succeeded, so the destructor may follow an explicit Stop. After the
// join no other thread uses the host or the links, and they can be taken apart without a lock.
void PdRelay::Stop() {
    if (!started_) {
        return;
    }
    running_.store(false);
    pthread_join(thread_, nullptr);
    started_ = false;
    // Disconnecting empties the peer's queue, which runs PacketFreed, so the links are deleted
    // only in the next loop. enet_peer_disconnect_now sends its notice at once, which is needed
    // because nothing services the host any more.
    for (Link* link : state_->links) {
        link->peer->data = nullptr;
        enet_peer_disconnect_now(link->peer, kUdxRelayShutdown);
    }
    for (Link* link : state_->links) {
        delete link;
    }
    enet_host_destroy(state_->host);
    delete state_;
    state_ = nullptr;
    links_.store(0);
}

void* PdRelay::Entry(void* self) {
    static_cast<PdRelay*>(self)->Loop();
    return nullptr;
}

// The relay's thread: services the host, forwards, and drops links that
// waited too long. Stopped by running_ going false (within 50 ms).
void PdRelay::Loop() {
    State& state = *state_;
    auto log = [this](const char* what, const Link* link) {
        if (options_.verbose) {
            std::fprintf(stderr, "pdrelay: %s \"%s\"\n", what,
                         link != nullptr ? link->name.c_str() : "");
        }
    };
    // Asks for the disconnect once, so the first reason stands. The link stays in state.links, and
    // counts towards max_links, until ENet reports the disconnect.
    auto drop = [&](Link* link, uint32_t reason) {
        if (!link->dropping) {
            link->dropping = true;
            enet_peer_disconnect(link->peer, reason);
        }
    };
    // Only the link that put the name into the map has registered set; the second of a pair shares
    // the name without owning the entry. Calling this for both sides therefore erases it once.
    auto release_name = [&](Link* link) {
        if (link->registered) {
            auto it = state.names.find(link->name);
            if (it != state.names.end() && it->second == link) {
                state.names.erase(it);
            }
            link->registered = false;
        }
    };

    while (running_.load()) {
        ENetEvent event{};
        int result = ServiceEnetAfterWait(state.host, &event, 50);
        while (result > 0) {
            ENetPeer* peer = event.peer;
            auto* link = static_cast<Link*>(peer->data);
            switch (event.type) {
                case ENET_EVENT_TYPE_CONNECT: {
                    // The magic travels as the connect data. A peer refused here gets no Link, and
                    // its data stays null.
                    if (event.data != kUdxRelayMagic) {
                        enet_peer_disconnect_now(peer, kUdxRelayRefused);
                        break;
                    }
                    if (state.links.size() >= options_.max_links) {
                        enet_peer_disconnect_now(peer, kUdxRelayFull);
                        break;
                    }
                    link = new Link();
                    link->peer = peer;
                    link->since = std::chrono::steady_clock::now();
                    peer->data = link;
                    state.links.push_back(link);
                    links_.store(state.links.size());
                    break;
                }
                case ENET_EVENT_TYPE_RECEIVE: {
                    ENetPacket* packet = event.packet;
                    if (link == nullptr || link->dropping) {
                        enet_packet_destroy(packet);
                        break;
                    }
                    if (event.channelID == kUdxChannelControl) {
                        bool is_register =
                            packet->dataLength >= 1 && packet->data[0] == kUdxRelayRegister;
                        size_t name_len = packet->dataLength > 0 ? packet->dataLength - 1 : 0;
                        if (!is_register) {
                            enet_packet_destroy(packet);
                            break;
                        }
                        // A link registers once; a repeat, an empty name or one over the limit
                        // drops it. A 5-byte packet, for example, carries a 4-byte name.
                        if (link->registered || link->partner != nullptr || name_len == 0 ||
                            name_len > kUdxRelayMaxName) {
                            enet_packet_destroy(packet);
                            drop(link, kUdxRelayBadName);
                            break;
                        }
                        link->name.assign(reinterpret_cast<const char*>(packet->data + 1),
                                          name_len);
                        enet_packet_destroy(packet);
                        auto found = state.names.find(link->name);
                        if (found == state.names.end()) {
                            state.names.emplace(link->name, link);
                            link->registered = true;
                            log("waiting", link);
                            break;
                        }
                        Link* other = found->second;
                        // A name joins two links at most, so a third is turned away, as is one
                        // that meets a holder already leaving.
                        if (other->partner != nullptr || other->dropping) {
                            drop(link, kUdxRelayBusy);
                            break;
                        }
                        link->partner = other;
                        other->partner = link;
                        const uint8_t paired = kUdxRelayPaired;
                        for (Link* side : {link, other}) {
                            ENetPacket* notice =
                                enet_packet_create(&paired, 1, ENET_PACKET_FLAG_RELIABLE);
                            // ENet takes over a packet only when the send succeeds; otherwise the
                            // caller has to destroy it.
                            if (notice != nullptr &&
                                enet_peer_send(side->peer, kUdxChannelControl, notice) < 0) {
                                enet_packet_destroy(notice);
                            }
                        }
                        pairs_.fetch_add(1);
                        log("paired", link);
                        break;
                    }
                    if (event.channelID > kUdxChannelMsg || link->partner == nullptr) {
                        enet_packet_destroy(packet);
                        break;
                    }
                    Link* partner = link->partner;
                    // Measured on the receiver's backlog: with a limit of 1000 and 900 pending, a
                    // packet of 100 passes and one of 101 ends the pair. ENet has already accepted
                    // the packet from its sender, who will not send it again, so going on would
                    // leave a gap.
                    if (partner->pending + packet->dataLength > options_.max_pending_bytes) {
                        enet_packet_destroy(packet);
                        log("overflow", link);
                        drop(link, kUdxRelayOverflow);
                        drop(partner, kUdxRelayOverflow);
                        break;
                    }
                    // The received packet itself is queued, without a copy, so it keeps the
                    // reliability flags it arrived with.
                    if (enet_peer_send(partner->peer, event.channelID, packet) < 0) {
                        enet_packet_destroy(packet);
                        break;
                    }
                    // Set only after the send succeeded, so the destroy above does not run
                    // PacketFreed for bytes that were never added. enet_peer_send only queues, so
                    // the packet cannot be freed before these lines.
                    packet->userData = partner;
                    packet->freeCallback = &PacketFreed;
                    partner->pending += packet->dataLength;
                    if (!link->carried) {
                        link->carried = true;
                        log("carrying", link);
                    }
                    break;
                }
                case ENET_EVENT_TYPE_DISCONNECT: {
                    if (link == nullptr) {
                        break;
                    }
                    // ENet reuses the peer slot for a later connect, so the pointer must not
                    // outlast the Link. The peer's queue was emptied before this event was
                    // reported, so PacketFreed will not reach this link again.
                    peer->data = nullptr;
                    log("gone", link);
                    release_name(link);
                    if (link->partner != nullptr) {
                        Link* partner = link->partner;
                        partner->partner = nullptr;
                        // The name is free again at once; the partner leaves
                        // after the data it still has to deliver.
                        release_name(partner);
                        if (!partner->dropping) {
                            partner->dropping = true;
                            enet_peer_disconnect_later(partner->peer, kUdxRelayPeerGone);
                        }
                    }
                    state.links.erase(std::find(state.links.begin(), state.links.end(), link));
                    links_.store(state.links.size());
                    delete link;
                    break;
                }
                case ENET_EVENT_TYPE_NONE:
                    break;
            }
            result = enet_host_service(state.host, &event, 0);
        }

        auto now = std::chrono::steady_clock::now();
        auto limit = std::chrono::milliseconds(options_.unpaired_timeout_ms);
        for (Link* link : state.links) {
            // The clock starts at the connect, not at the registration: with 30000 ms, a link that
            // registers after 29 s has about one second left to find a partner. The name is
            // released at once, so a new link can take it before the disconnect completes.
            if (link->partner == nullptr && !link->dropping && now - link->since > limit) {
                log("unpaired, dropped", link);
                release_name(link);
                drop(link, kUdxRelayUnpaired);
                dropped_unpaired_.fetch_add(1);
            }
        }
    }
}
