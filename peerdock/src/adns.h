// adns.h - the asynchronous host-name cache.
//
// The cloud session needs the IPv4 addresses of a few server names and must
// never wait for DNS. The cache keeps, per registered name, a list of
// addresses that answers at once, and one worker thread per name that
// resolves the name again every 30 seconds with c-ares and moves the answer
// to the front of the list. A name registered with known addresses works
// before any look-up has finished.
//
// Callers: the server lists (registration of the four server names, the
// download worker) and the cloud session (its threads read addresses; the
// host's threads change the server overrides). Any thread may call any
// function; none waits for DNS.
//
// Invariants:
//  1. One mutex guards both tables (address lists, look-up records) and the
//     running flags; AdnsGetAddr holds it only to copy one word.
//  2. A name is registered at most once; its worker lives exactly as long
//     as the registration and is joined outside the mutex (the worker takes
//     the mutex to read its flag).
//  3. A look-up answer changes a list only by the rule of AdnsOnHost: the
//     answer's first address moves to the front when the list holds it,
//     becomes the only entry of an empty list, and is ignored otherwise.
//  4. A worker drives its channel with ares_getsock, poll and
//     ares_process_fd (never select, which breaks past FD_SETSIZE), notices
//     a cleared running flag within 10 ms, and cancels a look-up in
//     progress then, so removing a name never waits for a DNS time-out.
//  5. A name in the reserved ".invalid" domain (the defaults of an
//     unconfigured build) is never sent to a resolver: it could only fail,
//     and the query would leave the machine. A test that points the cache at
//     its own responder resolves such names too.
#ifndef PEERDOCK_ADNS_H
#define PEERDOCK_ADNS_H

#include <cstdint>

// A list of IPv4 addresses in network byte order, front first.
constexpr int32_t kAddrListMax = 128;
struct AddrList {
    int32_t count = 0;
    uint32_t addr[kAddrListMax] = {};
};

// "No address": all bits set.
constexpr uint32_t kAdnsNoAddr = 0xFFFFFFFFu;

// Longest name the cache keeps (its record holds 64 bytes).
constexpr int32_t kAdnsNameMax = 63;

// Starts the c-ares library (once; AdnsDeinit ends it): true when it runs.
bool AdnsLibraryInit();

// Registers name with a copy of the first count addresses (addrs may be null
// when count is 0) and starts its worker. A dotted IPv4 name registered
// without addresses answers its own address at once. False, with nothing
// changed, when the name is already registered, empty, longer than 63
// characters, or no record or thread can be had.
bool AdnsGetHostByName(const char* name, const uint32_t* addrs, int32_t count);

// The front address of name's list; kAdnsNoAddr when the name is not
// registered or its list is empty.
uint32_t AdnsGetAddr(const char* name);

// Forgets name: drops its list, stops its worker and waits for it. Names
// that are not registered are ignored.
void AdnsRemove(const char* name);

// Stops and waits for every worker, empties both tables, then ends the
// c-ares library.
void AdnsDeinit();

// Test hooks. The c-ares server list of every channel opened from now on
// ("ip:port,..."; null or "" = the system's settings). The list of a name
// copied into out (at most max): its length, or -1 when not registered.
// The number of look-up records (workers) alive.
void AdnsSetServersForTest(const char* csv);
int32_t AdnsListForTest(const char* name, uint32_t* out, int32_t max);
int32_t AdnsWorkersForTest();

#endif  // PEERDOCK_ADNS_H
