// alarm.cpp - see alarm.h.
#include "alarm.h"

#include <atomic>
#include <cstring>
#include <mutex>
#include <new>
#include <unordered_map>

#include "pd_log.h"
#include "soup_msg.h"
#include "soup_session.h"
#include "soup_text.h"

namespace {

// What a pull token stands for. It holds the session's number, not a pointer, so SendAlarmMsg has
// to acquire the session anew on each call and fails if that gives none.
struct AlarmPull {
    uintptr_t session = 0;  // the session's token number
    int32_t channel = 0;
    int32_t ticket = 0;
    char type[64] = {};  // at most 63 characters
};

// The lock guards both the map and the counter. Tokens count up from 1, so a released token is not
// handed out again to a later pull and 0 is free to mean failure.
struct Registry {
    std::mutex lock;
    std::unordered_map<uintptr_t, AlarmPull> pulls;
    uintptr_t last = 0;  // token numbers: 0 is never one
};

Registry& Pulls() {
    static Registry registry;
    return registry;
}

// A new handle's token, or 0 when memory ran out.
uintptr_t AddPull(const AlarmPull& pull) {
    Registry& registry = Pulls();
    std::lock_guard<std::mutex> guard(registry.lock);
    try {
        // The number is used up even if the insertion throws; that leaves a gap in the sequence,
        // which does no harm.
        uintptr_t token = ++registry.last;
        registry.pulls.emplace(token, pull);
        return token;
    } catch (const std::bad_alloc&) {
        return 0;
    }
}

// Hands out a copy made under the lock, so the caller can send for as long as it likes while
// AlarmPullsRelease erases the original.
bool FindPull(uintptr_t token, AlarmPull* out) {
    Registry& registry = Pulls();
    std::lock_guard<std::mutex> guard(registry.lock);
    auto it = registry.pulls.find(token);
    if (it == registry.pulls.end()) {
        return false;
    }
    *out = it->second;
    return true;
}

struct AlarmType {
    const char* text;
    int32_t code;
};

constexpr AlarmType kTypes[] = {{"text", 0}, {"audio", 1},     {"small_img", 2},
                                {"img", 3},  {"large_img", 4}, {"video", 5}};

// Reads a host text field of size bytes: up to its NUL, at most size - 1.
void HostText(const unsigned char* field, size_t size, char* out) {
    // A field filled to its last byte without a NUL is cut to size - 1 characters, so out needs
    // size bytes and always ends in a NUL.
    size_t len = strnlen(reinterpret_cast<const char*>(field), size - 1);
    std::memcpy(out, field, len);
    out[len] = '\0';
}

int32_t GetI32(const unsigned char* p, size_t at) {
    // Little-endian whatever the machine, and p + at needs no alignment: bytes 01 02 00 00 give
    // 513. Widening to uint32_t first keeps a top byte of 0x80 or more from being shifted into the
    // sign of an int.
    uint32_t value = static_cast<uint32_t>(p[at]) | static_cast<uint32_t>(p[at + 1]) << 8 |
                     static_cast<uint32_t>(p[at + 2]) << 16 |
                     static_cast<uint32_t>(p[at + 3]) << 24;
    return static_cast<int32_t>(value);
}

// The host's P2PAlarmInfo, read by offset.
struct AlarmFields {
    int32_t type, channel, frame_rate, width, height;
    char source[64];
    char encoding[8];
};

void ReadAlarmInfo(const P2PAlarmInfo* info, AlarmFields* out) {
    // The last field ends at byte 116, so info must point to at least that many readable bytes.
    const auto* p = reinterpret_cast<const unsigned char*>(info);
    out->type = GetI32(p, 24);
    out->channel = GetI32(p, 28);
    HostText(p + 32, 64, out->source);
    HostText(p + 96, 8, out->encoding);
    out->frame_rate = GetI32(p, 104);
    out->width = GetI32(p, 108);
    out->height = GetI32(p, 112);
}

// Header, NUL and chunk of every message, in one buffer reused per chunk.
int32_t soup_send_alarmmsg(SoupSession* session, const AlarmPull& pull, const AlarmFields& info,
                           const unsigned char* data, int32_t length) {
    const char* element;
    // The element follows the type in the host's record, not the type text of the pull. Types 0
    // and 1 end here with -1 before anything is sent.
    switch (info.type) {
        case 2:
        case 3:
        case 4:
            element = "img";
            break;
        case 5:
            element = "video";
            break;
        default:
            PD_LOGE("soup_send_alarmmsg not implemented type:%d", info.type);
            return -1;
    }
    SoupText message;
    message.Reserve(512 + static_cast<size_t>(length < kAlarmChunk ? length : kAlarmChunk));
    int32_t left = length;
    // A length of 2 * kAlarmChunk + 10 gives three messages, with data offsets 0, kAlarmChunk and
    // 2 * kAlarmChunk and a last cur_length of 10. A length of 0 sends nothing and returns 0.
    while (left > 0) {
        int32_t chunk = left < kAlarmChunk ? left : kAlarmChunk;
        message.Clear();
        // The length attribute repeats the total in every message, while cur_length is this
        // chunk's share. The one-byte Bytes call adds the NUL that parts the XML from the raw
        // data.
        message.Lit("<SOUP version=\"1.1\"><AlarmMsg cmd=\"data\" chn=\"")
            .Int(info.channel)
            .Lit("\" ticket=\"")
            .Int(pull.ticket)
            .Lit("\" type=\"")
            .Esc(pull.type)
            .Lit("\" length=\"")
            .UInt(static_cast<uint64_t>(length))
            .Lit("\" cur_length=\"")
            .UInt(static_cast<uint64_t>(chunk))
            .Lit("\"><")
            .Lit(element)
            .Lit(" src=\"")
            .Esc(info.source)
            .Lit("\" enc=\"")
            .Esc(info.encoding)
            .Lit("\" width=\"")
            .Int(info.width)
            .Lit("\" height=\"")
            .Int(info.height)
            .Lit("\" framerate=\"")
            .Int(info.frame_rate)
            .Lit("\"/></AlarmMsg></SOUP>")
            .Bytes("", 1)
            .Bytes(data + (length - left), static_cast<size_t>(chunk));
        if (!message.ok()) {
            PD_LOGE("soup_send_alarmmsg err: mem callac failed!");
            return -1;
        }
        PD_LOGT("alarmMsg send curSz:%lu, leftSz:%lu", static_cast<unsigned long>(chunk),
                static_cast<unsigned long>(left));
        // A failure here or above returns -1 although earlier chunks may already have gone out.
        if (!SoupReply(session, message)) {
            return -1;
        }
        left -= chunk;
    }
    return length;
}

}  // namespace

int PullAlarmMsg(SoupSession* session, const char* chn, const char* ticket, const char* type) {
    if (session->Authed.load() == 0) {
        PD_LOGE("AlarmMsg pull refused: not login");
        return -1;
    }
    // Stays -1 unless the text matches a table entry exactly, case included: "img" gives 3, "IMG"
    // is refused.
    int32_t code = -1;
    for (const AlarmType& known : kTypes) {
        if (std::strcmp(type, known.text) == 0) {
            code = known.code;
            break;
        }
    }
    if (code < 0) {
        PD_LOGE("Not Support AlarmMsgType:%s", type);
        return -1;
    }
    const P2PDeviceRecord* device = session->Device;
    // Without a host callback the request counts as handled: no token is made and no reply goes
    // out.
    if (device == nullptr || device->OnAlarmPull == nullptr) {
        return 0;
    }
    AlarmPull pull;
    pull.session = session->Id;
    pull.channel = SoupParseInt32(chn);
    pull.ticket = SoupParseInt32(ticket);
    std::strncpy(pull.type, type, sizeof(pull.type) - 1);
    // At the session's limit AddPull is not called, so 0 covers both a full quota and exhausted
    // memory.
    uintptr_t token = session->AlarmPulls < kAlarmPullsPerSession ? AddPull(pull) : 0;
    if (token == 0) {
        PD_LOGE("PullAlarmMsg err: init pull session failed!");
        return -1;
    }
    ++session->AlarmPulls;
    // The token is registered before the callback and the registry lock is not held, so FindPull
    // already knows it while the callback runs.
    int32_t result = device->OnAlarmPull(device->UserCtx, reinterpret_cast<void*>(token),
                                         pull.channel, pull.ticket, code);
    // A host refusal reaches the peer only as this status (-1 is "not found", -2 would be
    // "failed"); the function still returns 0.
    const char* status = result == 0 ? "ok" : result == -1 ? "not found" : "failed";
    SoupText reply;
    reply.Lit("<SOUP version=\"1.1\"><AlarmMsg cmd=\"pull\" chn=\"")
        .Esc(chn)
        .Lit("\" ticket=\"")
        .Esc(ticket)
        .Lit("\" type=\"")
        .Esc(type)
        .Lit("\" status=\"")
        .Lit(status)
        .Lit("\"/></SOUP>");
    SoupReply(session, reply);
    return 0;
}

int32_t SendAlarmMsg(CSoup* soup, void* pull_token, const P2PAlarmInfo* info, const void* data,
                     int32_t length) {
    if (soup == nullptr || pull_token == nullptr || info == nullptr || data == nullptr ||
        length < 0) {
        return -1;
    }
    AlarmPull pull;
    if (!FindPull(reinterpret_cast<uintptr_t>(pull_token), &pull)) {
        return -1;
    }
    // From here on a non-null session must reach SoupSessionRelease, so the send result is kept
    // and returned after it.
    SoupSession* session = SoupSessionAcquireByToken(soup, reinterpret_cast<void*>(pull.session));
    if (session == nullptr) {
        return -1;
    }
    AlarmFields fields;
    ReadAlarmInfo(info, &fields);
    int32_t result =
        soup_send_alarmmsg(session, pull, fields, static_cast<const unsigned char*>(data), length);
    SoupSessionRelease(session);
    return result;
}

// Forgets every pull of one session; later SendAlarmMsg calls with those tokens fail in FindPull.
// A send that already copied its record is not stopped by this.
void AlarmPullsRelease(uintptr_t session_id) {
    Registry& registry = Pulls();
    std::lock_guard<std::mutex> guard(registry.lock);
    for (auto it = registry.pulls.begin(); it != registry.pulls.end();) {
        if (it->second.session == session_id) {
            // erase returns the next valid iterator, so only the other branch advances.
            it = registry.pulls.erase(it);
        } else {
            ++it;
        }
    }
}

size_t AlarmPullsCountForTest() {
    Registry& registry = Pulls();
    std::lock_guard<std::mutex> guard(registry.lock);
    return registry.pulls.size();
}
