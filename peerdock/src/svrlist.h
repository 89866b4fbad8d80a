// svrlist.h - the cloud and STUN server lists.
//
// The cloud session needs server addresses before any name look-up has
// answered. SvrLists holds them as IPv4 lists: filled at start from the
// environment ("P2PSDK_TAVISVRS": dotted addresses separated by commas;
// "P2PSDK_STUNSVR": one dotted address) or from the addresses built in,
// registered with the name cache under the four server names, and
// refreshed once per start from "/iplist.txt" on the gateway host.
//
// Calls: SvrListInit and StartSvrListDownload from UdxaInit, SvrListClear
// from UdxaDeinit (the host's thread); ParseSvrList from the download
// worker. The lists are read by tests and through the name cache.
//
// Invariants:
//  1. Every entry of a list is a usable unicast IPv4 address: malformed
//     entries, entries longer than 31 characters (63 in a download),
//     0.0.0.0, 255.255.255.255 and multicast addresses are skipped with a
//     line of their own. Loopback addresses are taken.
//  2. A downloaded reply replaces the cloud list, and re-registers the web
//     and rep names, only when its status line says 200, it has a body,
//     and the body gives at least one usable address; otherwise the lists
//     and the registrations stay as they were.
//  3. One download per start, no retry; the worker's connect and receive
//     are bounded, and SvrListClear stops and joins it before the lists go.
#ifndef PEERDOCK_SVRLIST_H
#define PEERDOCK_SVRLIST_H

#include <pthread.h>

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>

#include "adns.h"

// The exact request of the server list: the gateway speaks this form (no
// slash in "HTTP 1.1", no header lines), so it is sent byte for byte.
constexpr char kSvrListRequest[] = "GET /iplist.txt HTTP 1.1\r\n\r\n";
constexpr size_t kSvrListRequestLen = sizeof(kSvrListRequest) - 1;  // 28
constexpr size_t kSvrListReplyMax = 1024;

struct SvrLists {
    std::mutex lock;  // the three lists
    AddrList tavi;    // cloud servers
    AddrList stun;    // STUN servers
    AddrList gw;      // gateway (always empty: resolved by name only)

    pthread_t thread{};
    bool thread_started = false;
    std::atomic<bool> running{false};
    std::atomic<bool> worker_done{false};  // the worker has ended (tests wait for it)
    std::mutex wake_lock;                  // pairs with wake; SvrListClear notifies
    std::condition_variable wake;
};

// Starts c-ares and fills the lists from the environment or the built-in
// addresses: 0, or -1 when c-ares cannot start.
int SvrListInit(SvrLists* lists);
// Starts the download worker and registers the four names: false when the
// thread cannot be started (nothing is registered then).
bool StartSvrListDownload(SvrLists* lists);
// Takes a downloaded reply of n bytes (text terminated at n).
void ParseSvrList(SvrLists* lists, const char* text, size_t n);
// Stops and joins the download worker, empties the lists and ends the name
// cache (AdnsDeinit).
void SvrListClear(SvrLists* lists);

// Pure parts, also fed by the fuzzer.
// A usable unicast IPv4 address of at most max_len characters: true with
// the address in network order.
bool ParseServerAddress(const char* text, size_t len, size_t max_len, uint32_t* out);
// Appends the usable entries of a comma-separated list to out; the count
// appended.
int32_t ParseAddressList(const char* text, AddrList* out);
// The addresses of a downloaded reply: true when status 200, a body and at
// least one usable address (then in out, replacing what it held).
bool ParseSvrListReply(const char* text, size_t n, AddrList* out);

// Copies of the lists (tests).
void SvrListCopy(SvrLists* lists, AddrList* tavi, AddrList* stun);

#endif  // PEERDOCK_SVRLIST_H
