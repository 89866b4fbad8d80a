// soup_session.cpp - session records, the session list and the receive path.
#include "soup_session.h"

#include <cstring>
#include <mutex>

#include "alarm.h"
#include "llist.h"
#include "pd_alloc.h"
#include "pd_clock.h"
#include "pd_log.h"
#include "soup.h"
#include "soup_msg.h"
#include "talk.h"
#include "udx/fastudx.h"
#include "vcon.h"

namespace {

// Token numbers: 0 is never one.
std::atomic<uintptr_t> g_last_id{0};

// The session a list value holds (the value stores the pointer's bytes).
SoupSession* SessionIn(const void* value) {
    SoupSession* session;
    std::memcpy(&session, value, sizeof(session));
    return session;
}

// The session a list value holds, with a reference taken; null for no value
// or a session that is ending. The caller holds session_lock, so the
// session cannot go meanwhile.
SoupSession* AcquireIn(const void* value) {
    if (value == nullptr) {
        return nullptr;
    }
    SoupSession* session = SessionIn(value);
    if (session->Ending) {
        return nullptr;
    }
    session->Refs.fetch_add(1);
    return session;
}

// Takes a listed session for its end; session_lock held.
SoupSession* TakeLocked(CSoup* soup, SoupSession* session) {
    if (session->Ending) {
        return nullptr;
    }
    session->Ending = true;
    LListDel(soup->serve().tokens, &session->Id, sizeof(session->Id));
    return session;
}

}  // namespace

SoupSession* SoupSessionCreate(CSoup* soup, const P2PDeviceRecord* device, IUdxTcp* stream) {
    SoupSession* session = PdNew<SoupSession>();
    if (session == nullptr) {
        return nullptr;
    }
    session->MsgList = LListInit();
    session->VconList = session->MsgList != nullptr ? LListInit() : nullptr;
    if (session->VconList == nullptr) {
        SoupSessionDestroy(session);
        return nullptr;
    }
    session->Soup = soup;
    session->Device = device;
    session->Stream = stream;
    session->Running.store(1);
    session->Id = g_last_id.fetch_add(1) + 1;
    return session;
}

void SoupSessionDestroy(SoupSession* session) {
    if (session == nullptr) {
        return;
    }
    if (session->MsgList != nullptr) {
        LListDestroy(&session->MsgList);
    }
    // Workers have ended (the session's end waited for them); their threads
    // are joined before the records they used go.
    session->VconJoin.JoinAll();
    if (session->VconList != nullptr) {
        VconListFree(session);
        LListDestroy(&session->VconList);
    }
    AlarmPullsRelease(session->Id);
    PdDelete(session);
}

void SoupSessionDevice(const SoupSession* session, P2PDeviceRecord* out) {
    if (session->Soup != nullptr) {
        session->Soup->CopyDevice(out);
    } else if (session->Device != nullptr) {
        *out = *session->Device;
    } else {
        std::memset(out, 0, sizeof(*out));
    }
}

int InitSoupSession(CSoup* soup, IUdxTcp* stream) {
    SoupSession* session = SoupSessionCreate(soup, soup->DeviceRecord(), stream);
    if (session == nullptr) {
        PD_LOGE("INitSoupSession failed: no memory");
        return -1;
    }
    bool added;
    {
        std::lock_guard<std::mutex> guard(soup->serve().session_lock);
        LList* tokens = soup->serve().tokens;
        added = tokens != nullptr &&
                LListAdd(tokens, &session->Id, sizeof(session->Id), &session, sizeof(session));
        if (added &&
            !LListAdd(soup->sessions(), &stream, sizeof(stream), &session, sizeof(session))) {
            LListDel(tokens, &session->Id, sizeof(session->Id));
            added = false;
        }
    }
    if (!added) {
        SoupSessionDestroy(session);
        return -1;
    }
    PD_LOGT("INitSoupSession[%p] pTcp:[%p] %p", static_cast<void*>(session),
            static_cast<void*>(stream), static_cast<void*>(soup));
    return 0;
}

void DeinitSoupSession(CSoup* soup, SoupSession* session) {
    if (session == nullptr) {
        PD_LOGE("DeinitSoupSession Err:nil session");
        return;
    }
    // Ending first: a send of the host or of a worker that waits for room
    // gives up, so nobody holds the end for a send's whole time limit.
    session->Running.store(0);
    // Receive paths and export calls still inside finish next: the talk
    // context belongs to the receive path, and the host's close must not
    // run beside a call that uses it.
    while (session->Refs.load() != 0) {
        PdPauseMs(1);
    }
    VoP2PCloseTalk(session);
    session->LiveThread.Join();
    while (session->Workers.load() != 0) {
        PdPauseMs(1);
    }
    PD_LOGI("DEINitSoupSession[%p]......", static_cast<void*>(session));
    // Nothing of the session uses its stream any more: a disconnect waiting
    // for it may return, and the engine may free the stream.
    if (soup != nullptr) {
        std::lock_guard<std::mutex> guard(soup->serve().session_lock);
        IUdxTcp* stream = session->Stream;
        if (!LListDel(soup->sessions(), &stream, sizeof(stream))) {
            PD_LOGE("clean tcp: %p failed", static_cast<void*>(stream));
        }
    }
    SoupSessionDestroy(session);
}

SoupSession* SoupSessionAcquire(CSoup* soup, IUdxTcp* stream) {
    std::lock_guard<std::mutex> guard(soup->serve().session_lock);
    return AcquireIn(LListGet(soup->sessions(), &stream, sizeof(stream)));
}

SoupSession* SoupSessionAcquireByPointer(CSoup* soup, const void* wanted) {
    std::lock_guard<std::mutex> guard(soup->serve().session_lock);
    return AcquireIn(LListGet2(soup->sessions(), &wanted, sizeof(wanted)));
}

void* SoupSessionToken(const SoupSession* session) {
    return reinterpret_cast<void*>(session->Id);
}

SoupSession* SoupSessionAcquireByToken(CSoup* soup, const void* token) {
    auto id = reinterpret_cast<uintptr_t>(token);
    std::lock_guard<std::mutex> guard(soup->serve().session_lock);
    LList* tokens = soup->serve().tokens;
    return AcquireIn(tokens != nullptr ? LListGet(tokens, &id, sizeof(id)) : nullptr);
}

void SoupSessionRelease(SoupSession* session) {
    if (session != nullptr) {
        session->Refs.fetch_sub(1);
    }
}

SoupSession* SoupSessionTake(CSoup* soup, IUdxTcp* stream) {
    std::lock_guard<std::mutex> guard(soup->serve().session_lock);
    void* value = LListGet(soup->sessions(), &stream, sizeof(stream));
    return value != nullptr ? TakeLocked(soup, SessionIn(value)) : nullptr;
}

SoupSession* SoupSessionTakeFirst(CSoup* soup) {
    std::lock_guard<std::mutex> guard(soup->serve().session_lock);
    for (int32_t i = 0;; ++i) {
        void* value = LListAt(soup->sessions(), i);
        if (value == nullptr) {
            return nullptr;
        }
        if (SoupSession* session = TakeLocked(soup, SessionIn(value))) {
            return session;
        }
    }
}

bool SoupSessionWaitGone(CSoup* soup, IUdxTcp* stream) {
    bool had = false;
    for (;;) {
        {
            std::lock_guard<std::mutex> guard(soup->serve().session_lock);
            if (LListGet(soup->sessions(), &stream, sizeof(stream)) == nullptr) {
                return had;
            }
        }
        had = true;
        PdPauseMs(1);
    }
}

void SoupHandleMessage(SoupSession* session, const void* data, int32_t len) {
    if (soup_parse(session, static_cast<const char*>(data), len) == 0) {
        SoupFilter(session);
    }
    // The payload pointers point into this message only.
    session->VconData = nullptr;
    session->VconDataLen = 0;
    session->TalkData = nullptr;
    LListClear(session->MsgList);
}

void SoupRecv(CSoup* soup, IUdxTcp* stream, const void* data, int32_t len) {
    if (len < 0 || len > kSoupMsgMax) {
        PD_LOGE("need %u bytes, Recvbuf %lu Bytes,too small!!", static_cast<unsigned>(len),
                static_cast<unsigned long>(kSoupMsgMax));
        return;
    }
    // A terminated copy: the parser reads texts, the payload stays bytes.
    char* copy = static_cast<char*>(PdMalloc(static_cast<size_t>(len) + 1));
    if (copy == nullptr) {
        PD_LOGE("SoupRecv: no memory for %d bytes", len);
        return;
    }
    if (len > 0) {
        std::memcpy(copy, data, static_cast<size_t>(len));
    }
    copy[len] = '\0';
    SoupSession* session = SoupSessionAcquire(soup, stream);
    if (session == nullptr) {
        // The whole message goes to the log: never a password in it.
        PdLogMaskAttr(copy, "psw");
        PdLogMaskAttr(copy, "pwd");
        PD_LOGE("session[%p] already disconect!! recv:%s", static_cast<void*>(stream), copy);
        PdFree(copy);
        return;
    }
    SoupHandleMessage(session, copy, len);
    SoupSessionRelease(session);
    PdFree(copy);
}
