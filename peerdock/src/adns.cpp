// adns.cpp - the name cache: tables, registration, workers and their
// c-ares channels.
#include "adns.h"

#include <ares.h>
#include <arpa/inet.h>
#include <netdb.h>
#include <poll.h>
#include <pthread.h>
#include <strings.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "pd_alloc.h"
#include "pd_log.h"
#include "pd_tunables.h"

namespace {

constexpr int32_t kMaxNames = 32;
constexpr int64_t kLookupPeriodMs = 30000;
constexpr int kDriveStepMs = 10;
// A look-up that gets no answer ends after two tries of two seconds per
// server instead of c-ares's default of about a minute: the next one
// follows 30 seconds later anyway.
constexpr int kQueryTimeoutMs = 2000;
constexpr int kQueryTries = 2;

// One registered name: its address list (the address table's row) and its
// look-up record (the lookup table's row) in one object.
struct AdnsEntry {
    char name[kAdnsNameMax + 1] = {};
    AddrList list;                 // g_lock
    bool listed = false;           // g_lock; in the address table
    bool running = false;          // g_lock; the record's running flag
    bool claimed = false;          // g_lock; a remover will join and free it
    std::condition_variable wake;  // listed or running changed
    pthread_t thread{};
};

std::mutex g_lock;
std::condition_variable g_gone;      // an entry left the table
AdnsEntry* g_table[kMaxNames] = {};  // g_lock
char g_servers[256] = {};            // g_lock; "" = the system's settings
bool g_library_started = false;      // g_lock

AdnsEntry* FindListedLocked(const char* name) {
    for (AdnsEntry* entry : g_table) {
        if (entry != nullptr && entry->listed && std::strcmp(entry->name, name) == 0) {
            return entry;
        }
    }
    return nullptr;
}

void DropFromTableLocked(AdnsEntry* entry) {
    for (AdnsEntry*& slot : g_table) {
        if (slot == entry) {
            slot = nullptr;
        }
    }
    g_gone.notify_all();
}

bool IsReservedInvalid(const char* name) {
    size_t len = std::strlen(name);
    if (len > 0 && name[len - 1] == '.') {
        --len;
    }
    static const char kSuffix[] = ".invalid";
    const size_t suffix = sizeof(kSuffix) - 1;
    if (len == suffix - 1) {
        return strncasecmp(name, kSuffix + 1, len) == 0;
    }
    return len > suffix && strncasecmp(name + len - suffix, kSuffix, suffix) == 0;
}

// The look-up answer rule (invariant 3).
void ApplyAnswerLocked(AddrList* list, uint32_t answer) {
    int32_t at = -1;
    for (int32_t i = 0; i < list->count; ++i) {
        if (list->addr[i] == answer) {
            at = i;
            break;
        }
    }
    if (at > 0) {
        std::memmove(&list->addr[1], &list->addr[0], static_cast<size_t>(at) * sizeof(uint32_t));
        list->addr[0] = answer;
    } else if (at < 0 && list->count == 0) {
        list->addr[0] = answer;
        list->count = 1;
    }
}

struct Pending {
    AdnsEntry* entry;
    bool done;
};

void AdnsOnHost(void* arg, int status, int /*timeouts*/, hostent* host) {
    auto* pending = static_cast<Pending*>(arg);
    pending->done = true;
    if (status != ARES_SUCCESS || host == nullptr || host->h_addrtype != AF_INET ||
        host->h_length != 4 || host->h_addr_list == nullptr || host->h_addr_list[0] == nullptr) {
        return;  // a failed look-up changes nothing
    }
    uint32_t answer;
    std::memcpy(&answer, host->h_addr_list[0], sizeof(answer));
    std::lock_guard<std::mutex> guard(g_lock);
    if (pending->entry->listed) {
        ApplyAnswerLocked(&pending->entry->list, answer);
    }
}

bool Running(AdnsEntry* entry) {
    std::lock_guard<std::mutex> guard(g_lock);
    return entry->running;
}

// One look-up, driven until c-ares has no work left for it or the worker
// is told to stop (the look-up is then cancelled).
void Lookup(ares_channel channel, AdnsEntry* entry) {
    Pending pending{entry, false};
    ares_gethostbyname(channel, entry->name, AF_INET, &AdnsOnHost, &pending);
    while (!pending.done) {
        if (!Running(entry)) {
            ares_cancel(channel);  // calls AdnsOnHost with ARES_ECANCELLED
            break;
        }
        ares_socket_t sockets[ARES_GETSOCK_MAXNUM];
        int bits = ares_getsock(channel, sockets, ARES_GETSOCK_MAXNUM);
        pollfd fds[ARES_GETSOCK_MAXNUM];
        nfds_t count = 0;
        for (int i = 0; i < ARES_GETSOCK_MAXNUM; ++i) {
            short events = 0;
            if (ARES_GETSOCK_READABLE(bits, i)) {
                events |= POLLIN;
            }
            if (ARES_GETSOCK_WRITABLE(bits, i)) {
                events |= POLLOUT;
            }
            if (events != 0) {
                fds[count++] = {sockets[i], events, 0};
            }
        }
        timeval step = {0, kDriveStepMs * 1000};
        timeval left{};
        timeval* until = ares_timeout(channel, &step, &left);
        int wait_ms = static_cast<int>(until->tv_sec * 1000 + until->tv_usec / 1000);
        int ready = poll(fds, count, std::clamp(wait_ms, 0, kDriveStepMs));
        if (ready > 0) {
            for (nfds_t i = 0; i < count; ++i) {
                short got = fds[i].revents;
                if (got == 0) {
                    continue;
                }
                ares_socket_t read_fd =
                    (got & (POLLIN | POLLERR | POLLHUP)) != 0 ? fds[i].fd : ARES_SOCKET_BAD;
                ares_socket_t write_fd = (got & POLLOUT) != 0 ? fds[i].fd : ARES_SOCKET_BAD;
                ares_process_fd(channel, read_fd, write_fd);
            }
        } else {
            ares_process_fd(channel, ARES_SOCKET_BAD, ARES_SOCKET_BAD);  // time-outs
        }
    }
}

// Worker of one name: waits for its registration, opens a channel, looks
// the name up at once and then 30 seconds after each look-up ended, until
// its running flag is cleared. Touches its own entry (under g_lock) and
// its channel only.
void* AdnsWorker(void* arg) {
    auto* entry = static_cast<AdnsEntry*>(arg);
    char servers[sizeof(g_servers)];
    {
        std::unique_lock<std::mutex> guard(g_lock);
        entry->wake.wait(guard, [&] { return entry->listed || !entry->running; });
        if (!entry->running) {
            return nullptr;
        }
        std::memcpy(servers, g_servers, sizeof(servers));
    }
    ares_options options{};
    options.timeout = kQueryTimeoutMs;
    options.tries = kQueryTries;
    ares_channel channel = nullptr;
    if (ares_init_options(&channel, &options, ARES_OPT_TIMEOUTMS | ARES_OPT_TRIES) !=
        ARES_SUCCESS) {
        PD_LOGE("P2PADNS: no resolver channel for %s", entry->name);
        return nullptr;  // the name keeps the addresses it has
    }
    if (servers[0] != '\0' && ares_set_servers_ports_csv(channel, servers) != ARES_SUCCESS) {
        PD_LOGE("P2PADNS: bad resolver list \"%s\"", servers);
        ares_destroy(channel);
        return nullptr;
    }
    const bool resolvable = servers[0] != '\0' || !IsReservedInvalid(entry->name);
    bool first = true;
    int64_t last_end = 0;
    for (;;) {
        {
            std::unique_lock<std::mutex> guard(g_lock);
            while (entry->running && !first) {
                int64_t left = last_end + PdScaledMs(kLookupPeriodMs) - PdMonotonicMs();
                if (left <= 0) {
                    break;
                }
                entry->wake.wait_for(guard, std::chrono::milliseconds(left));
            }
            if (!entry->running) {
                break;
            }
        }
        first = false;
        if (resolvable) {
            Lookup(channel, entry);
        }
        last_end = PdMonotonicMs();
    }
    ares_destroy(channel);
    return nullptr;
}

void JoinAndFree(AdnsEntry* entry) {
    pthread_join(entry->thread, nullptr);
    {
        std::lock_guard<std::mutex> guard(g_lock);
        DropFromTableLocked(entry);
    }
    PdDelete(entry);
}

}  // namespace

bool AdnsLibraryInit() {
    std::lock_guard<std::mutex> guard(g_lock);
    if (!g_library_started) {
        g_library_started = ares_library_init(ARES_LIB_INIT_ALL) == ARES_SUCCESS;
    }
    return g_library_started;
}

bool AdnsGetHostByName(const char* name, const uint32_t* addrs, int32_t count) {
    if (name == nullptr || name[0] == '\0' || std::strlen(name) > kAdnsNameMax) {
        return false;
    }
    AdnsEntry* entry = PdNew<AdnsEntry>();
    if (entry == nullptr) {
        return false;
    }
    std::memcpy(entry->name, name, std::strlen(name) + 1);
    count = addrs != nullptr ? std::clamp(count, 0, kAddrListMax) : 0;
    for (int32_t i = 0; i < count; ++i) {
        entry->list.addr[i] = addrs[i];
    }
    entry->list.count = count;
    in_addr literal{};
    if (count == 0 && inet_pton(AF_INET, name, &literal) == 1) {
        entry->list.addr[0] = literal.s_addr;
        entry->list.count = 1;
    }
    entry->running = true;
    // The worker waits for the registration below before it looks anything
    // up, so its thread handle is set before anyone can join it.
    if (pthread_create(&entry->thread, nullptr, &AdnsWorker, entry) != 0) {
        PdDelete(entry);
        return false;
    }
    bool registered = false;
    {
        std::lock_guard<std::mutex> guard(g_lock);
        if (FindListedLocked(name) == nullptr) {
            for (AdnsEntry*& slot : g_table) {
                if (slot == nullptr) {
                    slot = entry;
                    entry->listed = true;
                    registered = true;
                    break;
                }
            }
        }
        if (!registered) {
            entry->running = false;
        }
        entry->wake.notify_all();
    }
    if (!registered) {
        pthread_join(entry->thread, nullptr);
        PdDelete(entry);
    }
    return registered;
}

uint32_t AdnsGetAddr(const char* name) {
    if (name == nullptr) {
        return kAdnsNoAddr;
    }
    std::lock_guard<std::mutex> guard(g_lock);
    AdnsEntry* entry = FindListedLocked(name);
    return entry != nullptr && entry->list.count > 0 ? entry->list.addr[0] : kAdnsNoAddr;
}

void AdnsRemove(const char* name) {
    if (name == nullptr) {
        return;
    }
    AdnsEntry* entry;
    {
        std::lock_guard<std::mutex> guard(g_lock);
        entry = FindListedLocked(name);
        if (entry == nullptr) {
            return;
        }
        entry->listed = false;
        entry->running = false;
        entry->claimed = true;
        entry->wake.notify_all();
    }
    JoinAndFree(entry);
}

void AdnsDeinit() {
    AdnsEntry* mine[kMaxNames] = {};
    int32_t count = 0;
    {
        std::lock_guard<std::mutex> guard(g_lock);
        for (AdnsEntry* entry : g_table) {
            if (entry == nullptr) {
                continue;
            }
            entry->listed = false;
            entry->running = false;
            entry->wake.notify_all();
            if (!entry->claimed) {
                entry->claimed = true;
                mine[count++] = entry;
            }
        }
    }
    for (int32_t i = 0; i < count; ++i) {
        JoinAndFree(mine[i]);
    }
    std::unique_lock<std::mutex> guard(g_lock);
    // Entries another thread is removing right now leave on their own.
    g_gone.wait(guard, [] {
        return std::all_of(std::begin(g_table), std::end(g_table),
                           [](const AdnsEntry* entry) { return entry == nullptr; });
    });
    if (g_library_started) {
        ares_library_cleanup();
        g_library_started = false;
    }
}

void AdnsSetServersForTest(const char* csv) {
    std::lock_guard<std::mutex> guard(g_lock);
    std::snprintf(g_servers, sizeof(g_servers), "%s", csv != nullptr ? csv : "");
}

int32_t AdnsListForTest(const char* name, uint32_t* out, int32_t max) {
    std::lock_guard<std::mutex> guard(g_lock);
    AdnsEntry* entry = FindListedLocked(name);
    if (entry == nullptr) {
        return -1;
    }
    int32_t n = std::min(entry->list.count, max);
    for (int32_t i = 0; i < n; ++i) {
        out[i] = entry->list.addr[i];
    }
    return entry->list.count;
}

int32_t AdnsWorkersForTest() {
    std::lock_guard<std::mutex> guard(g_lock);
    return static_cast<int32_t>(std::count_if(std::begin(g_table), std::end(g_table),
                                              [](const AdnsEntry* entry) { return entry; }));
}
