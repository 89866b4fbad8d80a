// udxa_stream.cpp - peer streams of the engine, handed to the SOUP server.
// Runs on the engine's thread.
#include <arpa/inet.h>

#include <cstdio>

#include "hole.h"
#include "llist.h"
#include "netaddr.h"
#include "pd_log.h"
#include "turn.h"
#include "udxa_internal.h"

namespace {

// "turnserver<ip:port>" of a remote address: the key of a relay channel.
void ChannelText(const sockaddr_in& remote, char* out, size_t size) {
    char ip[16] = "";
    IpToString(remote.sin_addr.s_addr, ip, sizeof(ip));
    std::snprintf(out, size, "turnserver<%s:%u>", ip,
                  static_cast<unsigned>(ntohs(remote.sin_port)));
}

}  // namespace

void CUdxa::OnStreamConnect(IUdxTcp* stream, int32_t error) {
    if (stream == nullptr) {
        return;
    }
    const sockaddr_in* remote = stream->GetRemoteAddr();
    sockaddr_in addr{};
    if (remote != nullptr) {
        addr = *remote;
    }
    char ip[16] = "";
    IpToString(addr.sin_addr.s_addr, ip, sizeof(ip));
    PD_LOGI("<%s:%u> onConnect, pTcp[%p], errno:%d, %s ", ip,
            static_cast<unsigned>(ntohs(addr.sin_port)), static_cast<void*>(stream), error,
            error != 0 ? "timeout" : "success");
    if (remote != nullptr) {
        char chn[64];
        ChannelText(addr, chn, sizeof(chn));
        if (stream->IsTurn() == 0) {
            Holereq req;
            req.punch_ip = addr.sin_addr.s_addr;
            req.punch_port = addr.sin_port;
            HolereqPop(&req, hole);
            hooks->OnTraversalEvent(1, 12, addr.sin_addr.s_addr, addr.sin_port, hole_random.load());
        } else if (error == 0) {
            // Only a relayed stream that came up uses its channel; one that
            // never did is counted neither way (see counted_relays). Nor is
            // one that came up after its channel was dropped: its break
            // would find no channel, and the count would stay up for good.
            const unsigned char mark = 1;
            if (LListAdd(counted_relays, &stream, sizeof(stream), &mark, sizeof(mark)) &&
                !TurnIncListedChnref(chn, turn)) {
                LListDel(counted_relays, &stream, sizeof(stream));
            }
        }
    }
    hooks->OnConnect(stream, error);
}

void CUdxa::OnStreamBroken(IUdxTcp* stream) {
    if (stream == nullptr) {
        return;
    }
    const sockaddr_in* remote = stream->GetRemoteAddr();
    if (remote == nullptr) {
        PD_LOGE("OnStreamBroken: get null remote addr!");
    } else {
        char ip[16] = "";
        IpToString(remote->sin_addr.s_addr, ip, sizeof(ip));
        PD_LOGI("<%s:%u> disconnect!!", ip, static_cast<unsigned>(ntohs(remote->sin_port)));
        char chn[64];
        ChannelText(*remote, chn, sizeof(chn));
        if (stream->IsTurn() == 0) {
            TurnDecChnref(chn, turn);  // finds no channel unless it names one
        } else if (LListGet(counted_relays, &stream, sizeof(stream)) != nullptr) {
            LListDel(counted_relays, &stream, sizeof(stream));
            TurnDecChnref(chn, turn);
        }
    }
    // Whatever the address, the session of the stream must end: the engine
    // frees the stream when this returns.
    hooks->OnDisconnect(stream);
}

void CUdxa::OnStreamRead(IUdxTcp* stream, const void* data, int32_t len) {
    hooks->OnRead(stream, data, len);
}

void CUdxa::OnStreamMsgRead(IUdxTcp* stream, const void* data, int32_t len) {
    hooks->OnMsgRead(stream, data, len);
}
