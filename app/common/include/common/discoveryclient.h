// common/discoveryclient.h - what the device manager and the re-addressing
// need of the discovery client, as an interface so that tests can drive
// them with a scripted client. COrbetaIPCamEx (common/orbetaipcamex.h) is
// the real one.
//
// Calling order of the device manager: Init once at start; on every search
// tick SetSendTimeout(100) and SendSearchV11; between ticks, repeatedly
// SetRecvTimeout(100) and RecvSearchReplies. Searching and collecting run on
// the manager's search thread only, one call at a time.
#pragma once

#include <vector>

#include "common/devsearchinfo.h"
#include "common/discoverymsg.h"
#include "common/localaddr.h"

class IDiscoveryClient {
  public:
    virtual ~IDiscoveryClient() = default;

    // Once per process (per object): lists the local addresses and opens the
    // search sockets; later calls do nothing.
    virtual void Init() = 0;
    virtual void SetSendTimeout(int ms) = 0;
    // 0 sent, -1 nothing sent.
    virtual int SendSearchV11() = 0;
    virtual void SetRecvTimeout(int ms) = 0;
    // 0 read (answers put at the head of `head`, newest first), -1 nothing
    // to read. The caller frees the nodes (FreeSearchReplyList).
    virtual int RecvSearchReplies(SSearchReplyNode*& head) = 0;

    // The local address entries as listed by Init (entry 0 first: the last
    // address discovered); empty before Init or when none is usable.
    virtual std::vector<LocalAddressEntry> AddressList() const = 0;
    // The network set-up command, plain or soft: 0 sent (or nothing to
    // send), -1 refused or nothing could be sent.
    virtual int ModifyNetwork(const SModifyNetRequest& request) = 0;
    virtual int ModifyNetworkSoft(const SModifyNetRequest& request) = 0;
};
