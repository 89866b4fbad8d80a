// udxa_reply.cpp - cloud replies and client punches on the engine's port.
//
// Every datagram that begins with "<tavi" is flattened into the reply list
// (the datagram's bytes only, never more), handled by its "cmd", and the
// list is emptied again. Runs on the engine's thread, one reply at a time.
//
// Why the sender check: a forged keep-alive answer with status 0 would
// force the device offline, and a forged hole or relay request would make
// it punch toward, or open relay links to, any host. Only the current main
// and rep servers may send the cloud's commands; the client punch 31101
// comes from clients by design and is taken from anyone.
#include <arpa/inet.h>

#include <cstdio>
#include <cstring>
#include <mutex>

#include "hole.h"
#include "llist.h"
#include "netaddr.h"
#include "p2pinfo.h"
#include "pd_log.h"
#include "turn.h"
#include "udxa_internal.h"
#include "xmltokeylist.h"

namespace {

// Turns a cloud datagram into changes of the session and, where needed, a call to the hole or
// relay task. OnUnknownPacket fills the reply list, UdxaHandleReply checks the sender and picks a
// handler by command, and the handler parses its keys, stores the values in the session and
// returns a follow-up code. The list is then cleared, and the follow-up is built from the
// session's fields, outside server_lock. The alive thread sees the outcome through the state and
// the flags set here.
constexpr size_t kTurnServerMax = 127;

// Null stands for a missing key, which the parsers and handlers test for. What must outlive the
// reply is copied, because the list is cleared once the handler returns.
const char* Key(CUdxa* udxa, const char* key) {
    return LListGetStr(udxa->replies, key);
}

// A decimal number of at most 32 bits: digits only.
bool ParseU32(const char* text, uint32_t* out) {
    if (text == nullptr || text[0] == '\0') {
        return false;
    }
    // 64 bits leave room to see the overflow: value is at most 4294967295 before a step, so times
    // ten plus nine still fits. "4294967296" reaches 4294967296 at its last digit and is refused.
    // On failure out stays untouched.
    uint64_t value = 0;
    for (const char* p = text; *p != '\0'; ++p) {
        if (*p < '0' || *p > '9') {
            return false;
        }
        value = value * 10 + static_cast<uint64_t>(*p - '0');
        if (value > 0xFFFFFFFFu) {
            return false;
        }
    }
    *out = static_cast<uint32_t>(value);
    return true;
}

// A port 1-65535 of the given length of text, into network order.
bool ParsePort(const char* text, size_t len, uint16_t* out) {
    // The copy gives ParseU32 a terminated string, since text may be a slice of a longer one.
    // Seven characters fit, so "0000080" is read as 80, while "65536" fits but fails the range
    // check below.
    char buf[8];
    if (text == nullptr || len == 0 || len >= sizeof(buf)) {
        return false;
    }
    std::memcpy(buf, text, len);
    buf[len] = '\0';
    uint32_t value;
    if (!ParseU32(buf, &value) || value == 0 || value > 0xFFFF) {
        return false;
    }
    *out = htons(static_cast<uint16_t>(value));
    return true;
}

bool ParsePort(const char* text, uint16_t* out) {
    return text != nullptr && ParsePort(text, std::strlen(text), out);
}

// A dotted IPv4 address of the given length of text (network order).
bool ParseIp(const char* text, size_t len, uint32_t* out) {
    // The longest dotted address has 15 characters, which with the zero fills the buffer exactly.
    // Longer text is refused rather than cut, as a cut address could parse as a different host.
    char buf[16];
    if (text == nullptr || len == 0 || len >= sizeof(buf)) {
        return false;
    }
    std::memcpy(buf, text, len);
    buf[len] = '\0';
    in_addr parsed{};
    if (inet_pton(AF_INET, buf, &parsed) != 1) {
        return false;
    }
    *out = parsed.s_addr;
    return true;
}

bool ParseIp(const char* text, uint32_t* out) {
    return text != nullptr && ParseIp(text, std::strlen(text), out);
}

// The caller holds server_lock, so the alive thread cannot swap the addresses between the two
// comparisons. An address of 0 means not resolved yet and matches nobody. Ports are compared in
// network order on both sides.
bool FromServer(CUdxa* udxa, const sockaddr_in* from) {
    uint32_t ip;
    uint16_t port;
    UdxaMainServer(udxa, &ip, &port);
    if (ip != 0 && from->sin_addr.s_addr == ip && from->sin_port == port) {
        return true;
    }
    UdxaRepServer(udxa, &ip, &port);
    return ip != 0 && from->sin_addr.s_addr == ip && from->sin_port == port;
}

// Returns kFollowNone so that a handler can leave with it in one statement, before it has changed
// the session.
UdxaFollowUp Drop(uint32_t cmd, const sockaddr_in* from, const char* why) {
    char ip[16] = "";
    IpToString(from->sin_addr.s_addr, ip, sizeof(ip));
    PD_LOGT("udxa drop reply %u from <%s:%u>: %s", static_cast<unsigned>(cmd), ip,
            static_cast<unsigned>(ntohs(from->sin_port)), why);
    return kFollowNone;
}

void CopyCloudId(CUdxa* udxa, char* out) {
    std::lock_guard<std::mutex> guard(udxa->text_lock);
    std::memcpy(out, udxa->cloud_id, kUdxaTextSize);
}

// Stores the ID first, then reports the device online, and moves the state last, so that the alive
// thread finds the new ID when it goes on to the first keep-alive.
UdxaFollowUp LoginReply(CUdxa* udxa, const sockaddr_in* from) {
    const char* ver = Key(udxa, "ver");
    const char* id = Key(udxa, "id");
    if (ver == nullptr || id == nullptr || id[0] == '\0') {
        return Drop(kCmdLoginReply, from, "incomplete");
    }
    if (std::strcmp(ver, "1.0") != 0) {
        return kFollowNone;  // an unversioned reply is ignored: the login repeats
    }
    // Cut to 63 characters here, so the log, the info table, the session and the host get the same
    // text.
    char cloud_id[kUdxaTextSize];
    std::snprintf(cloud_id, sizeof(cloud_id), "%s", id);
    PD_LOGI("%s logined", cloud_id);
    P2PInfoSet("TaviId", cloud_id);
    {
        std::lock_guard<std::mutex> guard(udxa->text_lock);
        std::memcpy(udxa->cloud_id, cloud_id, sizeof(cloud_id));
    }
    // The exchange lets the host hear of a change from offline to online once; a further login
    // reply while online renews the ID and the state without another call. text_lock is already
    // released, so the callback may use functions that take it.
    if (!udxa->online.exchange(true)) {
        udxa->hooks->OnCloudOnline(cloud_id);
    }
    udxa->state.store(kStateLoginAnswered);
    return kFollowNone;
}

// An answer moves "keep-alive due" to "keep-alive answered" and nothing
// else: the answer to a keep-alive sent before a server change can arrive
// after the change made a login due, and must not swallow that login.
void KeepaliveAnswered(CUdxa* udxa) {
    // compare_exchange_strong overwrites its first argument when the state differs, hence the
    // local variable; the result is not needed.
    int32_t due = kStateKeepaliveDue;
    udxa->state.compare_exchange_strong(due, kStateKeepaliveAnswered);
}

UdxaFollowUp KeepaliveReply(CUdxa* udxa, const sockaddr_in* from) {
    uint32_t ip;
    uint16_t port;
    uint32_t status;
    // The three values are parsed before the session is touched, so a reply with one bad value
    // does not even reset the count of missed keep-alives.
    if (!ParseIp(Key(udxa, "exterip"), &ip) || !ParsePort(Key(udxa, "exterport"), &port) ||
        !ParseU32(Key(udxa, "status"), &status)) {
        return Drop(kCmdKeepaliveReply, from, "incomplete");
    }
    char cloud_id[kUdxaTextSize];
    CopyCloudId(udxa, cloud_id);
    // An answer ends the run of missed keep-alives: only misses in a row
    // mean the cloud lost the device.
    udxa->missed_keepalives.store(0);
    // Status 0 means the cloud no longer holds the login. The external address in such a reply is
    // not recorded; relogin_now makes the alive thread's wait loop set the state back to login due
    // on its next pass.
    if (status == 0) {
        KeepaliveAnswered(udxa);
        PD_LOGE("device offline, need relogin!");
        udxa->online.store(false);
        udxa->relogin_now.store(true);
        udxa->hooks->OnCloudOffline(cloud_id);
        return kFollowNone;
    }
    uint32_t old_ip = udxa->ext_ip.load();
    uint16_t old_port = udxa->ext_port.load();
    // ParsePort refuses port 0, so both fields are 0 only before the first accepted answer. That
    // answer is recorded without a login, as there is nothing to compare it with.
    if (old_ip == 0 && old_port == 0) {
        udxa->ext_ip.store(ip);
        udxa->ext_port.store(port);
    } else if (old_ip != ip || old_port != port) {
        char old_text[16] = "";
        char new_text[16] = "";
        IpToString(old_ip, old_text, sizeof(old_text));
        IpToString(ip, new_text, sizeof(new_text));
        PD_LOGE("udxa's extern addr changed: old<%s:%u> new<%s:%u> relogin", old_text,
                static_cast<unsigned>(ntohs(old_port)), new_text,
                static_cast<unsigned>(ntohs(port)));
        udxa->ext_ip.store(ip);
        udxa->ext_port.store(port);
        // Set before KeepaliveAnswered moves the state, because the alive thread looks at this
        // flag in the answered state: when it sees that state, the flag is there, and the login
        // need not wait for the 30 s to run out.
        udxa->addr_changed.store(true);
        udxa->online.store(false);
        udxa->hooks->OnCloudOffline(cloud_id);
    }
    KeepaliveAnswered(udxa);
    return kFollowNone;
}

UdxaFollowUp CloudError(CUdxa* udxa, const sockaddr_in* from) {
    const char* errcmd = Key(udxa, "errcmd");
    const char* ecode = Key(udxa, "ecode");
    if (errcmd == nullptr || ecode == nullptr) {
        return Drop(kCmdCloudError, from, "incomplete");
    }
    // The error is logged and changes nothing in the session; a login that was refused is repeated
    // by the alive thread's own countdown. Long texts are cut to fit.
    char text[256];
    std::snprintf(text, sizeof(text), "errcmd:%s ecode:%s\n", errcmd, ecode);
    PD_LOGE("TaviCloud:%s", text);
    return kFollowNone;
}

UdxaFollowUp HoleRequest(CUdxa* udxa, const sockaddr_in* from) {
    uint32_t random;
    uint32_t ip;
    uint16_t port;
    if (!ParseU32(Key(udxa, "random"), &random) || !ParseIp(Key(udxa, "clientip"), &ip) ||
        !ParsePort(Key(udxa, "clientport"), &port)) {
        return Drop(kCmdHoleRequest, from, "incomplete");
    }
    // Three separate stores are enough, since OnUnknownPacket reads them back on this same thread
    // before it handles another datagram.
    udxa->hole_random.store(random);
    udxa->hole_ip.store(ip);
    udxa->hole_port.store(port);
    return kFollowHole;
}

UdxaFollowUp ClientPunch(CUdxa* udxa, const sockaddr_in* from) {
    uint32_t random;
    if (!ParseU32(Key(udxa, "random"), &random)) {
        return Drop(kCmdClientPunch, from, "incomplete");
    }
    // Only the random number is taken from the text. The client's address comes later from the
    // datagram's source, so hole_ip and hole_port keep the values of the last hole request.
    udxa->hole_random.store(random);
    return kFollowPunch;
}

UdxaFollowUp TurnRequest(CUdxa* udxa, const sockaddr_in* from) {
    uint32_t client_ip;
    uint16_t client_port;
    const char* turnserver = Key(udxa, "turnserver");
    const char* channel = Key(udxa, "channelname");
    if (!ParseIp(Key(udxa, "clientip"), &client_ip) ||
        !ParsePort(Key(udxa, "clientport"), &client_port) || turnserver == nullptr ||
        channel == nullptr) {
        return Drop(kCmdTurnRequest, from, "incomplete");
    }
    // "ip:port", split at the first ':', or empty (the relay server stays).
    size_t len = strnlen(turnserver, kTurnServerMax);
    uint32_t relay_ip = 0;
    uint16_t relay_port = 0;
    const char* colon = static_cast<const char*>(std::memchr(turnserver, ':', len));
    // The null test comes first, so the pointer arithmetic runs only with a colon found. With a
    // 7-character address and a 4-digit port len is 12, the colon sits at offset 7, and the port
    // slice is 12 - 8 = 4 characters.
    if (len > 0 &&
        (colon == nullptr ||
         !ParseIp(turnserver, static_cast<size_t>(colon - turnserver), &relay_ip) ||
         !ParsePort(colon + 1, len - static_cast<size_t>(colon + 1 - turnserver), &relay_port))) {
        return Drop(kCmdTurnRequest, from, "bad turnserver");
    }
    // Stored only after the whole request has parsed, so a bad turnserver cannot leave a new
    // client paired with the old relay.
    udxa->relay_client_ip.store(client_ip);
    udxa->relay_client_port.store(client_port);
    {
        std::lock_guard<std::mutex> guard(udxa->text_lock);
        std::snprintf(udxa->relay_channel, sizeof(udxa->relay_channel), "%s", channel);
    }
    // With an empty turnserver the relay address and port of an earlier request stay and are used
    // for this client. A len above 0 also guarantees that colon is not null here.
    if (len > 0) {
        udxa->relay_ip.store(relay_ip);
        udxa->relay_port.store(relay_port);
        int ip_len = static_cast<int>(colon - turnserver);
        PD_LOGT("GotTurnReq,client(%s:%d), turnserver(%.*s:%.*s)", Key(udxa, "clientip"),
                static_cast<int>(ntohs(client_port)), ip_len, turnserver,
                static_cast<int>(len) - ip_len - 1, colon + 1);
    }
    return kFollowTurn;
}

}  // namespace

// The first switch decides who may send a command, the second what it does. A command named only
// in the second is taken from any sender, as the client punch is. The relay reply is checked but
// has no handler, so it ends in kFollowNone like an unknown command. server_lock is held until the
// handler returns, host callbacks included.
UdxaFollowUp UdxaHandleReply(CUdxa* udxa, const sockaddr_in* from) {
    uint32_t cmd;
    if (!ParseU32(Key(udxa, "cmd"), &cmd)) {
        return kFollowNone;
    }
    std::lock_guard<std::mutex> servers(udxa->server_lock);
    switch (cmd) {
        case kCmdLoginReply:
        case kCmdKeepaliveReply:
        case kCmdCloudError:
        case kCmdHoleRequest:
        case kCmdTurnRequest:
        case kCmdTurnReply:
            if (!FromServer(udxa, from)) {
                return Drop(cmd, from, "not from the cloud server");
            }
            break;
        default:
            break;
    }
    switch (cmd) {
        case kCmdLoginReply:
            return LoginReply(udxa, from);
        case kCmdKeepaliveReply:
            return KeepaliveReply(udxa, from);
        case kCmdCloudError:
            return CloudError(udxa, from);
        case kCmdHoleRequest:
            return HoleRequest(udxa, from);
        case kCmdClientPunch:
            return ClientPunch(udxa, from);
        case kCmdTurnRequest:
            return TurnRequest(udxa, from);
        default:
            return kFollowNone;
    }
}

// Returns nonzero for a datagram that is not handled here: -1 for null data, a null sender or
// fewer than 5 bytes, else the memcmp result when the opening differs. For hole requests and
// punches the host's answer is passed back; other cloud datagrams give 0, dropped ones too.
int32_t CUdxa::OnUnknownPacket(const sockaddr_in* from, const void* data, int32_t len) {
    if (data == nullptr || len < 5) {
        return -1;
    }
    int differs = std::memcmp(data, "<tavi", 5);
    if (differs != 0 || from == nullptr) {
        return differs != 0 ? differs : -1;
    }
    // len goes along because a datagram has no terminating zero.
    XmlToKeyList(static_cast<const char*>(data), static_cast<size_t>(len), replies);
    UdxaFollowUp follow = UdxaHandleReply(this, from);
    // Emptied before the follow-up, so that no key of this reply can fill a gap in the next one.
    // From here on, values come from the session's fields or from the sender's address.
    LListClear(replies);
    switch (follow) {
        case kFollowHole: {
            Holereq req;
            req.punch_ip = hole_ip.load();
            req.punch_port = hole_port.load();
            req.random = hole_random.load();
            req.ttl = kHolereqTtl;
            HolereqPush(req.random, &req, hole);
            return hooks->OnTraversalEvent(1, 10, req.punch_ip, req.punch_port, req.random);
        }
        case kFollowPunch: {
            Holereq req;
            // The source address is what the client's datagram really arrived from, and so the one
            // that its NAT has opened, whatever the hole request named.
            req.punch_ip = from->sin_addr.s_addr;
            req.punch_port = from->sin_port;
            req.random = hole_random.load();
            req.ttl = kHolereqTtl;
            HolereqUpdate(req.random, &req, hole);
            return hooks->OnTraversalEvent(1, 11, req.punch_ip, req.punch_port, req.random);
        }
        case kFollowTurn: {
            // Filled from the session rather than from the reply, since a request with an empty
            // turnserver relies on the relay kept from before.
            Turnreq req;
            req.relay_ip = relay_ip.load();
            req.relay_port = relay_port.load();
            req.client_ip = relay_client_ip.load();
            req.client_port = relay_client_port.load();
            {
                std::lock_guard<std::mutex> guard(text_lock);
                std::snprintf(req.channel_name, sizeof(req.channel_name), "%s", relay_channel);
            }
            char relay[16] = "";
            IpToString(req.relay_ip, relay, sizeof(relay));
            // The name is made from the relay's address and port alone, so requests for the same
            // relay give the same name; client and channel travel in req. The longest is 11 + 15 +
            // 1 + 5 + 1 = 33 characters, well within the buffer.
            char chn[64];
            std::snprintf(chn, sizeof(chn), "turnserver<%s:%u>", relay,
                          static_cast<unsigned>(ntohs(req.relay_port)));
            TurnOpenChannel(chn, &req, turn);
            return 0;
        }
        case kFollowNone:
            break;
    }
    return 0;
}
