// svrlist.cpp - filling, parsing, registering and clearing the server
// lists. The download worker is in svrlist_download.cpp.
#include "svrlist.h"

#include <arpa/inet.h>

#include <cstdlib>
#include <cstring>

#include "pd_build_config.h"
#include "pd_log.h"

namespace {

constexpr size_t kEnvEntryMax = 31;
// Serves both as the length limit of a downloaded entry and as the cut for its log line. It is the
// most that ParseServerAddress can hold in its 64-byte buffer with the terminating zero.
constexpr size_t kReplyWordMax = 63;

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

// False when the list is full: the address is not kept.
bool Append(AddrList* list, uint32_t addr) {
    if (list->count >= kAddrListMax) {
        return false;
    }
    list->addr[list->count++] = addr;
    return true;
}

void LogSkipped(const char* text, size_t len) {
    // The precision bounds the read as well as the output, so text does not need a terminating
    // zero after len.
    PD_LOGE("P2PADNS skip server entry \"%.*s\": not a usable IPv4 address",
            static_cast<int>(len > 63 ? 63 : len), text);
}

// "200" as the status code of the reply's first line.
bool StatusIs200(const char* text, size_t n) {
    // Takes the second word of the first line and compares it whole: "HTTP/1.1 200 OK" passes,
    // "HTTP/1.1 2000" fails on its length. A line that starts with white space has no version word
    // and fails.
    const char* end = static_cast<const char*>(std::memchr(text, '\n', n));
    if (end == nullptr) {
        end = text + n;
    }
    const char* p = text;
    while (p < end && !IsSpace(*p)) {  // the protocol version
        ++p;
    }
    if (p == text) {
        return false;
    }
    while (p < end && IsBlank(*p)) {
        ++p;
    }
    const char* code = p;
    while (p < end && !IsSpace(*p)) {
        ++p;
    }
    return p - code == 3 && std::memcmp(code, "200", 3) == 0;
}

}  // namespace

bool ParseServerAddress(const char* text, size_t len, size_t max_len, uint32_t* out) {
    char buf[64];
    if (text == nullptr || len == 0 || len > max_len || len >= sizeof(buf) ||
        std::memchr(text, '\0', len) != nullptr) {
        return false;
    }
    std::memcpy(buf, text, len);
    buf[len] = '\0';
    in_addr parsed{};
    if (inet_pton(AF_INET, buf, &parsed) != 1) {
        return false;
    }
    uint32_t host = ntohl(parsed.s_addr);
    if (host == 0 || host == 0xFFFFFFFFu || (host >> 28) == 0xE) {
        return false;  // no host, broadcast, multicast
    }
    *out = parsed.s_addr;
    return true;
}

int32_t ParseAddressList(const char* text, AddrList* out) {
    int32_t added = 0;
    const char* p = text;
    while (p != nullptr && *p != '\0') {
        const char* comma = std::strchr(p, ',');
        const char* end = comma != nullptr ? comma : p + std::strlen(p);
        const char* first = p;
        const char* last = end;
        while (first < last && IsBlank(*first)) {
            ++first;
        }
        while (last > first && IsBlank(last[-1])) {
            --last;
        }
        size_t len = static_cast<size_t>(last - first);
        uint32_t addr;
        if (len > 0) {
            if (ParseServerAddress(first, len, kEnvEntryMax, &addr)) {
                if (Append(out, addr)) {
                    ++added;  // a full list keeps the first entries only
                }
            } else {
                LogSkipped(first, len);
            }
        }
        p = comma != nullptr ? comma + 1 : nullptr;
    }
    return added;
}

bool ParseSvrListReply(const char* text, size_t n, AddrList* out) {
    if (text == nullptr || n == 0 || !StatusIs200(text, n)) {
        return false;
    }
    // The search is bounded by n and finds the first empty line, which ends the header; the body
    // starts 4 bytes further on.
    const void* blank = memmem(text, n, "\r\n\r\n", 4);
    if (blank == nullptr) {
        return false;
    }
    size_t pos = static_cast<size_t>(static_cast<const char*>(blank) - text) + 4;
    if (pos >= n) {
        return false;  // no body
    }
    // Addresses are collected in a local list so that out keeps its old contents if the reply
    // turns out to hold no usable one.
    AddrList fresh;
    while (pos < n) {
        const char* line = text + pos;
        const char* feed = static_cast<const char*>(std::memchr(line, '\n', n - pos));
        const char* end = feed != nullptr ? feed : text + n;
        const char* word = line;
        // Only the first word of a line is used; the rest is ignored. Skipping '\r' lets an empty
        // "\r\n" line come out with length 0.
        while (word < end && (IsBlank(*word) || *word == '\r')) {
            ++word;
        }
        const char* stop = word;
        while (stop < end && !IsSpace(*stop)) {
            ++stop;
        }
        size_t len = static_cast<size_t>(stop - word);
        if (len > 0) {
            PD_LOGT("P2PADNS Got TaviList:%.*s",
                    static_cast<int>(len > kReplyWordMax ? kReplyWordMax : len), word);
            uint32_t addr;
            if (ParseServerAddress(word, len, kReplyWordMax, &addr)) {
                // Once the list is full, further addresses are dropped and the reply still
                // succeeds with the first kAddrListMax.
                Append(&fresh, addr);
            } else {
                LogSkipped(word, len);
            }
        }
        // A last line without a line feed has been handled by now, and there is no next position
        // to compute.
        if (feed == nullptr) {
            break;
        }
        pos = static_cast<size_t>(feed - text) + 1;
    }
    if (fresh.count == 0) {
        return false;
    }
    *out = fresh;
    return true;
}

int SvrListInit(SvrLists* lists) {
    if (!AdnsLibraryInit()) {
        return -1;
    }
    std::lock_guard<std::mutex> guard(lists->lock);
    lists->tavi = AddrList();
    lists->stun = AddrList();
    lists->gw = AddrList();
    // A variable that is set but empty still counts as set: the cloud list then stays empty and
    // the built-in addresses are not used. The STUN variable below behaves the same way.
    if (const char* env = std::getenv("P2PSDK_TAVISVRS")) {
        PD_LOGI("DEBUG TAVI SVRS:%s", env);
        ParseAddressList(env, &lists->tavi);
    } else {
        ParseAddressList(PEERDOCK_CLOUD_ADDRS, &lists->tavi);
    }
    const char* stun = std::getenv("P2PSDK_STUNSVR");
    if (stun != nullptr) {
        PD_LOGI("DEBUG STUN SVR:%s", stun);
    } else {
        stun = PEERDOCK_STUN_ADDR;
    }
    size_t len = std::strlen(stun);
    uint32_t addr;
    // The whole string is one entry here, without splitting or trimming, so a comma or a
    // surrounding blank makes it unusable.
    if (ParseServerAddress(stun, len, kEnvEntryMax, &addr)) {
        Append(&lists->stun, addr);
    } else if (len > 0) {
        LogSkipped(stun, len);
    }
    return 0;
}

void ParseSvrList(SvrLists* lists, const char* text, size_t n) {
    if (text == nullptr || n == 0) {
        return;
    }
    AddrList fresh;
    if (!ParseSvrListReply(text, n, &fresh)) {
        // Prints up to the terminating zero and not up to n, so the caller must have terminated
        // the reply.
        PD_LOGI("Err Response:use the default TaviSvrLists!\n%s\n", text);
        return;
    }
    {
        // The lock covers only the copy. The name cache calls below work from the local fresh, so
        // they run without holding it.
        std::lock_guard<std::mutex> guard(lists->lock);
        lists->tavi = fresh;
    }
    AdnsRemove(PEERDOCK_WEB_HOST);
    AdnsGetHostByName(PEERDOCK_WEB_HOST, fresh.addr, fresh.count);
    AdnsRemove(PEERDOCK_REP_HOST);
    AdnsGetHostByName(PEERDOCK_REP_HOST, fresh.addr, fresh.count);
}

void SvrListClear(SvrLists* lists) {
    {
        // The flag changes under wake_lock so that a thread which checks running under that lock
        // before it waits cannot miss the notification.
        std::lock_guard<std::mutex> guard(lists->wake_lock);
        lists->running.store(false);
    }
    lists->wake.notify_all();
    // The join comes before the lists are emptied, otherwise a late ParseSvrList could fill them
    // again. It must run without lists->lock, which ParseSvrList takes. Clearing thread_started
    // keeps a second call from joining twice.
    if (lists->thread_started) {
        pthread_join(lists->thread, nullptr);
        lists->thread_started = false;
    }
    {
        std::lock_guard<std::mutex> guard(lists->lock);
        lists->tavi = AddrList();
        lists->stun = AddrList();
        lists->gw = AddrList();
    }
    AdnsDeinit();
}

void SvrListCopy(SvrLists* lists, AddrList* tavi, AddrList* stun) {
    // Both copies are made under one lock, so they belong to the same moment. A null pointer skips
    // that list.
    std::lock_guard<std::mutex> guard(lists->lock);
    if (tavi != nullptr) {
        *tavi = lists->tavi;
    }
    if (stun != nullptr) {
        *stun = lists->stun;
    }
}
