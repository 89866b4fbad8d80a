// udxa_msg.cpp - the cloud messages the device sends: XML text without a
// terminating zero in one UDP datagram from the engine's port, each built
// in a 1024-byte buffer. Only the login writes its root as "<tavi 1.0>";
// the cloud expects exactly that.
#include <arpa/inet.h>
#include <time.h>

#include <cstdio>
#include <cstring>
#include <mutex>

#include "cloud_serial.h"
#include "pd_log.h"
#include "pd_tunables.h"
#include "traversal.h"
#include "udxa_internal.h"

namespace {

// Turns the session's present state into cloud messages and sends each as a single datagram
// through the engine. The login and keep-alive senders, driven by the alive thread, copy the texts
// they need under the text lock, format into a stack buffer, ask UdxaMainServer or UdxaRepServer
// for the destination and end in SendText, which hands the bytes to UdxaSendto. Hole-ready and
// punch messages go to the task functions with the session's task_owner instead. Addresses and
// ports are passed in network order.
constexpr const char* kVersion = "0.6.4";

long Tick() {
    return static_cast<long>(time(nullptr));
}

// Sends the first n bytes of buf (a snprintf result) to ip:port; nothing
// goes out before the server has an address (0.0.0.0 would reach this host).
int32_t SendText(CUdxa* udxa, const char* buf, int n, uint32_t ip, uint16_t port) {
    if (n < 0 || ip == 0) {
        return -1;
    }
    // snprintf returns the length it wanted, not what it wrote. With n = 1100 the buffer holds
    // 1023 characters and a zero, so 1023 bytes go out; sending n would read past the buffer.
    int32_t len = n < static_cast<int>(kUdxaMessageSize) ? n : kUdxaMessageSize - 1;
    return UdxaSendto(udxa->engine, buf, len, ip, port);
}

// Here text must be one of the session's own arrays: they never move, so the pointer may be taken
// before the lock, but the characters are read under it. Callers send from their copy, so
// text_lock is not held over a send.
void CopyText(CUdxa* udxa, const char* text, char* out, size_t size) {
    std::lock_guard<std::mutex> guard(udxa->text_lock);
    std::snprintf(out, size, "%s", text);
}

}  // namespace

int32_t UdxaSendto(IFastUdx* engine, const void* data, int32_t len, uint32_t ip, uint16_t port) {
    if (engine == nullptr || data == nullptr) {
        return -1;
    }
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = ip;
    to.sin_port = port;
    return engine->SendTo(&to, data, len);
}

void UdxaMainServer(CUdxa* udxa, uint32_t* ip, uint16_t* port) {
    // The override is already in network order, so htons is applied to the default port alone.
    uint16_t set = udxa->main_port_override.load();
    *ip = udxa->main_addr.load();
    *port = set != 0 ? set : htons(PdCloudDefaultPort());
}

void UdxaRepServer(CUdxa* udxa, uint32_t* ip, uint16_t* port) {
    uint16_t set = udxa->rep_port_override.load();
    *ip = udxa->rep_addr.load();
    *port = set != 0 ? set : htons(PdCloudDefaultPort());
}

void UdxaSendLogin(CUdxa* udxa) {
    P2PDeviceRecord dev;
    udxa->hooks->CopyDevice(&dev);
    PD_LOGT("SerialNo. \"%.31s\" start login", dev.SerialNo);
    // One tick and one cloud serial go into both login messages below.
    long tick = Tick();
    char serial[32];
    std::snprintf(serial, sizeof(serial), "%.31s", dev.SerialNo);
    char cloud_serial[kCloudSerialSize];
    RzECloud(serial, cloud_serial);
    char odm[kUdxaTextSize];
    CopyText(udxa, udxa->odm_id, odm, sizeof(odm));

    char buf[kUdxaMessageSize];
    uint32_t ip;
    uint16_t port;
    // The rep server gets the device's description. The version joins two parts with a plus:
    // hardware version "2.1" is sent as "2.1+0.6.4".
    int n = std::snprintf(buf, sizeof(buf),
                          "<tavi 1.0><head><cmd>%u</cmd><tick>%ld</tick></head><sn>%s</sn>"
                          "<channel>%d</channel><version>%.31s+%s</version><vendor>%.31s</vendor>"
                          "<odmid>%s</odmid></tavi>",
                          static_cast<unsigned>(kCmdLogin), tick, cloud_serial, dev.MaxCh,
                          dev.HWVersion, kVersion, dev.Vendor, odm);
    UdxaRepServer(udxa, &ip, &port);
    SendText(udxa, buf, n, ip, port);

    // The main server gets the companion with the NAT type, which is -1 until a first detection
    // has finished.
    n = std::snprintf(buf, sizeof(buf),
                      "<tavi ver=\"1.0\"><head><cmd>%u</cmd><tick>%ld</tick></head><sn>%s</sn>"
                      "<transfer>1</transfer><nettype>%d</nettype></tavi>",
                      static_cast<unsigned>(kCmdLoginCompanion), tick, cloud_serial,
                      udxa->nat_type.load());
    UdxaMainServer(udxa, &ip, &port);
    SendText(udxa, buf, n, ip, port);
}

void UdxaSendKeepalive(CUdxa* udxa) {
    // LoginReply stores the ID before it moves the state on, so a keep-alive that follows a login
    // already finds it here.
    char id[kUdxaTextSize];
    CopyText(udxa, udxa->cloud_id, id, sizeof(id));
    char buf[kUdxaMessageSize];
    int n = std::snprintf(
        buf, sizeof(buf),
        "<tavi ver=\"1.0\"><head><cmd>%u</cmd><tick>%ld</tick></head><id>%s</id></tavi>",
        static_cast<unsigned>(kCmdKeepalive), Tick(), id);
    uint32_t ip;
    uint16_t port;
    UdxaMainServer(udxa, &ip, &port);
    SendText(udxa, buf, n, ip, port);
}

int32_t UdxaSendHoleReady(uint32_t client_ip, uint16_t client_port, uint32_t random, CUdxa* udxa) {
    return udxa != nullptr ? TaskSendHoleReady(&udxa->task_owner, client_ip, client_port, random)
                           : -1;
}

int32_t UdxaSendTurnReady(uint32_t ip, uint16_t port, CUdxa* udxa) {
    if (udxa == nullptr) {
        return -1;
    }
    char id[kUdxaTextSize];
    CopyText(udxa, udxa->cloud_id, id, sizeof(id));
    char buf[kUdxaMessageSize];
    // The client is read from the session at the time of the call, so after a newer relay request
    // the message names the newer client.
    int n = TaviFormatTurnReady(buf, sizeof(buf), Tick(), id, udxa->relay_client_ip.load(),
                                udxa->relay_client_port.load());
    return SendText(udxa, buf, n, ip, port);
}

int32_t UdxaSendPunch(uint32_t client_ip, uint16_t client_port, uint32_t random, CUdxa* udxa) {
    return udxa != nullptr ? TaskSendPunch(&udxa->task_owner, client_ip, client_port, random) : -1;
}
