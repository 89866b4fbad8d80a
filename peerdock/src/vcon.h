// vcon.h - virtual connections (vcons) of a SOUP session: the SoupVcon
// record and its lifetime, the vcon commands, and the data header that
// every vcon message of the device carries.
//
// A peer client that has logged in creates a vcon with an id and an
// application name, sends data on it and destroys it. What the data reaches
// follows the name: a name beginning with "spook" tunnels to the local
// service the host registered under that name (vcon_tunnel.h), or, without
// one, reaches the library's record server (rec_search.h, rec_replay.h); a
// name beginning with "RemoteSetup" hands each block to the host's
// OnRemoteSetup; other data is dropped.
//
// Records. The session's VconList maps the 4-byte id to a pointer to a heap
// record with a reference count:
//  1. The list holds one reference from vcon_create until the record is
//     removed (by its worker at its end, or by the session's end).
//  2. VconAcquire finds a listed record and takes a reference under the
//     session's VconLock; VconRemove takes the record out of the list under
//     the same lock. So a record found by the receive path stays valid
//     while its worker removes it; the last VconRelease frees it.
//  3. The tunnel's socket is closed with the record, never while a
//     reference is out: a holder never sends on a descriptor that has been
//     closed and handed to somebody else. A worker that ends shuts the
//     socket down (the service sees the close) and marks it closed.
//  4. The opened flag, the socket and the replay flags are atomics; the
//     replay parameters and the channel list sit under the record's
//     params_lock (a record search replaces the list while the replay
//     thread reads it).
//
// Workers. A tunnel's relay thread and a replay thread are the vcon's
// workers. VconStartWorker raises the session's Workers count and takes a
// reference for the thread before it creates it (and gives both back when
// the start fails); the worker's last steps are VconWorkerEnd: remove (or
// not), release, lower Workers. The session's end waits until Workers is 0
// and joins the threads (vcon_threads.h).
//
// Threads: vcon_create, VconDestroy and DoRemoteSetup run on the session's
// receive path; workers run on their own threads; VconListFree at the
// session's end.
#ifndef PEERDOCK_VCON_H
#define PEERDOCK_VCON_H

#include <netinet/in.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>

#include "soup.h"

struct SoupSession;

// Most vcons one session may have at once: each may hold a thread, a
// socket and a 1 MiB replay buffer, so a peer must not make them without
// end. A destroyed vcon without a worker stays listed (a later create of
// its id takes it up again) only until a create needs its place.
constexpr int32_t kVconMaxPerSession = 64;
// Most channels a vcon's channel list holds.
constexpr int32_t kVconMaxChannels = 256;

struct SoupVcon {
    uint32_t id = 0;
    SoupSession* session = nullptr;
    char app_name[64] = {};  // at most 63 characters
    bool has_service = false;
    VconApp service{};  // a copy of the registered service
    // The service's address for this vcon's connection, filled by the
    // service's address function: never the shared app record.
    sockaddr_in addr{};

    std::atomic<uint8_t> opened{0};
    std::atomic<uint8_t> destroyed{0};     // destroyed and not created again
    std::atomic<uint8_t> worker{0};        // a worker was started for it
    std::atomic<uint8_t> tunnel_tried{0};  // the tunnel opens at most once (vcon_tunnel.h)
    std::atomic<int> sock{-1};             // -1 when closed
    int fd = -1;                           // the socket's descriptor, closed with the record
    std::atomic<int32_t> refs{1};          // the list's reference

    // Replay (rec_replay.h).
    std::atomic<uint8_t> replay_started{0};  // a replay thread was started for the vcon
    std::atomic<uint8_t> open_req{0};
    std::atomic<uint8_t> close_req{0};
    std::atomic<uint8_t> paused{0};
    void* rec_ctx = nullptr;  // the replay thread's only

    std::mutex params_lock;  // everything below
    int32_t types = 0;
    uint32_t begin = 0;
    uint32_t end = 0;
    int32_t chn_count = 0;
    uint8_t chn_list[kVconMaxChannels] = {};
};

// The listed vcon with that id, a reference taken; null when none.
SoupVcon* VconAcquire(SoupSession* session, uint32_t id);
void VconRelease(SoupVcon* vcon);
// Takes vcon out of its session's list when it is still there and drops
// the list's reference: true when it was listed.
bool VconRemove(SoupVcon* vcon);
// The session's end: drops the list's reference of every record left.
void VconListFree(SoupSession* session);

// The create command: 0 when created or when a vcon with the id exists
// (unchanged); -1 when refused (not logged in, no name and no service, too
// many vcons and none destroyed and idle to give its place, no memory).
// A destroyed vcon whose worker is still ending gives its id to the new
// one at once. Opens nothing, sends nothing.
int vcon_create(SoupSession* session, int32_t id, const char* app_name, const VconApp* service);
// The destroy command: clears the vcon's opened flag (its worker ends and
// removes it); 0.
int VconDestroy(SoupSession* session, int32_t id);
// The data command: -1 when the session has no vcon with the id, else 0
// (the data is forwarded, answered or dropped by the vcon's name).
int DoRemoteSetup(SoupSession* session, int32_t id, const void* payload, int32_t len);

// Writes the data header of a payload of len bytes and its NUL so that they
// end at payload: the header's length with its NUL, or 0 (logged) when
// that is not below room, the bytes available before payload.
size_t fill_soup_vcon_hdr(const SoupVcon* vcon, char* payload, size_t len, size_t room);

// Replaces the vcon's channel list (under its lock).
void VconSetChannels(SoupVcon* vcon, const uint8_t* list, int32_t count);

// Starting a worker thread for vcon (see above); what names it for the
// start hook of session_worker.h. Refused while the session already runs
// kVconMaxPerSession workers.
enum VconStart { kVconStarted, kVconAttrFailed, kVconStartFailed };
VconStart VconStartWorker(SoupVcon* vcon, void* (*body)(void*), const char* what, int* error);
// A worker's last steps: remove the vcon from the list (when remove is
// set), release the worker's reference, lower Workers. Nothing of the
// session may be touched after it.
void VconWorkerEnd(SoupVcon* vcon, bool remove);

// Test hook: vcon records alive in the process.
int PdVconRecordsForTest();

#endif  // PEERDOCK_VCON_H
