// live.cpp - the live sender of a session.
#include "live.h"

#include <cstring>

#include "frame_info.h"
#include "pd_alloc.h"
#include "pd_clock.h"
#include "pd_log.h"
#include "soup.h"
#include "soup_msg.h"
#include "soup_session.h"
#include "soup_text.h"

namespace {

void CloseLive(SoupSession* session) {
    if (session->LiveCtx == nullptr) {
        return;
    }
    PD_LOGT("P2P DetachStream:ctx[%p]", session->LiveCtx);
    if (session->Device != nullptr && session->Device->OnLiveClose != nullptr) {
        session->Device->OnLiveClose(session->LiveCtx);
    }
    session->LiveCtx = nullptr;
}

// The answer to a start that the host opened, built whole: the channel's
// description may be long and hold any character.
bool SendStartReply(SoupSession* session, int32_t ch, int32_t stream) {
    char* des = session->Soup != nullptr ? session->Soup->DupCamDes(ch) : nullptr;
    SoupText reply;
    reply.Lit("<SOUP version=\"1.0\"><streamreq ch=\"vin")
        .Int(ch)
        .Lit("\" stream=\"stream")
        .Int(stream)
        .Lit("\" opt=\"start\" cam_des=\"")
        .Esc(des != nullptr ? des : "CAM")
        .Lit("\"/></SOUP>");
    PdFree(des);
    if (!reply.ok()) {
        PD_LOGE("streamreq reply: no memory");
        return false;
    }
    return SoupSendBytes(session, reply.data(), static_cast<int32_t>(reply.size()));
}

// Applies a stop and a start the receive path asked for: 0, or -1 when the
// sender must end (the host could not open the stream, or the reply could
// not be sent).
int LiveStreamSync(SoupSession* session) {
    if (session->StopReq.exchange(0, std::memory_order_acquire) != 0) {
        CloseLive(session);
    }
    if (session->AttachReq.exchange(0, std::memory_order_acquire) == 0) {
        return 0;
    }
    CloseLive(session);
    int32_t ch = session->LiveCh.load(std::memory_order_relaxed);
    int32_t stream = session->LiveStream.load(std::memory_order_relaxed);
    PD_LOGT("P2P AttachStream: ch%d_%d.264", ch, stream);
    const P2PDeviceRecord* device = session->Device;
    // Opened before the reply: a peer told "start" gets frames.
    void* ctx = device != nullptr && device->OnLiveOpen != nullptr
                    ? device->OnLiveOpen(device->UserCtx, ch, stream)
                    : nullptr;
    session->LiveCtx = ctx;
    session->TimeOffset = 0;
    PD_LOGT("P2P AttachStream:ctx[%p]", ctx);
    if (ctx == nullptr) {
        PD_LOGE("P2P AttachStream failed: ch%d_%d.264", ch, stream);
        return -1;
    }
    return SendStartReply(session, ch, stream) ? 0 : -1;
}

// One run of the sender: from its buffer to the close of the host's
// stream.
void LiveRun(SoupSession* session) {
    // Cleared before the size is read: a change after this is seen below.
    session->StreamChanged.store(0);
    int32_t size = session->LiveBufSize.load(std::memory_order_acquire);
    PD_LOGT("STartSend ch%u_%u.264,bufSz:%u Bytes",
            static_cast<unsigned>(session->LiveCh.load(std::memory_order_relaxed)),
            static_cast<unsigned>(session->LiveStream.load(std::memory_order_relaxed)),
            static_cast<unsigned>(size));
    auto* buf = static_cast<unsigned char*>(PdCalloc(static_cast<size_t>(size), 1));
    if (buf == nullptr) {
        PD_LOGE("LIVE:snd_thread start err:no mem for snd_buf");
        return;
    }
    const P2PDeviceRecord* device = session->Device;
    alignas(8) unsigned char info[kFrameInfoBlockSize];
    bool sent = true;
    while (session->Running.load() != 0 && sent) {
        if (LiveStreamSync(session) == -1) {
            break;
        }
        if (session->Streaming.load(std::memory_order_acquire) == 0) {
            PdPauseMs(10);
            continue;
        }
        if (session->StreamChanged.exchange(0, std::memory_order_acquire) != 0) {
            int32_t ch = session->LiveCh.load(std::memory_order_relaxed);
            int32_t stream = session->LiveStream.load(std::memory_order_relaxed);
            PD_LOGI("stream change to ch%u_%u.264", static_cast<unsigned>(ch),
                    static_cast<unsigned>(stream));
            int32_t wanted = session->LiveBufSize.load(std::memory_order_relaxed);
            if (wanted != size) {
                PdFree(buf);
                size = wanted;
                buf = static_cast<unsigned char*>(PdMalloc(static_cast<size_t>(size)));
                if (buf == nullptr) {
                    PD_LOGE("stream change to ch%u_%u.264 err:no Mem", static_cast<unsigned>(ch),
                            static_cast<unsigned>(stream));
                    break;
                }
            }
        }
        if (session->LiveCtx == nullptr || device == nullptr || device->OnLiveRead == nullptr) {
            PdPauseMs(10);
            continue;
        }
        std::memset(info, 0, sizeof(info));
        int32_t capacity = size - static_cast<int32_t>(kLiveHeadSize);
        int32_t n = device->OnLiveRead(session->LiveCtx, reinterpret_cast<P2PFrameInfo*>(info),
                                       buf + kLiveHeadSize, capacity);
        if (n == 0) {
            PdPauseMs(10);
            continue;
        }
        if (n > capacity) {
            PD_LOGE("P2PSDK ERR:ReadFrame size %d > capacity %u", n,
                    static_cast<unsigned>(capacity));
        }
        if (n < 0 || n > capacity) {
            PD_LOGE("P2PSDK ERR:ReadFrame failed!! stream_ctx[%p]", session->LiveCtx);
            break;
        }
        FrameFields frame;
        FrameInfoRead(info, &frame);
        fill_live_frame_head(buf, &frame, session);
        sent = SoupSendBytes(session, buf, static_cast<int32_t>(kLiveHeadSize) + n);
    }
    PdFree(buf);
    CloseLive(session);
    PD_LOGT("live snd thread break!! sessionRun(%d), SndSuccess(%d) tcp(%p)",
            session->Running.load(), sent ? 1 : 0, static_cast<void*>(session->Stream));
}

void* LiveSenderMain(void* arg) {
    auto* session = static_cast<SoupSession*>(arg);
    LiveRun(session);
    // A start that came while this run ended goes round again; a round
    // without a pending start only gives the mark back.
    while (!session->LiveThread.Release()) {
        if (session->AttachReq.load(std::memory_order_acquire) != 0) {
            LiveRun(session);
        }
    }
    return nullptr;  // the session may be gone: nothing touches it here
}

}  // namespace

int StartLiveStream(SoupSession* session) {
    int32_t stream = session->LiveStream.load();
    if (stream < 0 || stream > 2) {
        PD_LOGE("invalid stream No:%d", stream);
        return -1;
    }
    if (session->Running.load() == 0) {
        return -1;  // ending: no sender starts for it
    }
    // The request's fields first, then the flags that announce it.
    session->LiveBufSize.store(session->StreamBufSize[stream], std::memory_order_relaxed);
    session->Streaming.store(1, std::memory_order_release);
    session->AttachReq.store(1, std::memory_order_release);
    session->StreamChanged.store(1, std::memory_order_release);
    int error = 0;
    switch (session->LiveThread.Request(&LiveSenderMain, session, "live", &error)) {
        case SessionWorker::kStarted:
        case SessionWorker::kAtWork:
            return 0;
        case SessionWorker::kAttrFailed:
            PD_LOGE("streamreq, attr init failed, errno:%u:%s", static_cast<unsigned>(error),
                    std::strerror(error));
            return -1;
        case SessionWorker::kStartFailed:
            PD_LOGE("streamreq, create snd thread failed, errno:%u", static_cast<unsigned>(error));
            return -1;
    }
    return -1;
}

int fill_live_frame_head(unsigned char* buf, const FrameFields* frame, SoupSession* session) {
    if (buf == nullptr || frame == nullptr || session == nullptr) {
        PD_LOGE("fill_live_frame_head err: invalid arg");
        return -1;
    }
    if (session->TimeOffset == 0) {
        P2PDeviceRecord device;
        SoupSessionDevice(session, &device);
        if (device.ClockBias != 0) {
            // From here on the heads run on the wall clock (plus the bias)
            // and keep the frames' own spacing; 32-bit seconds wrap.
            int64_t offset = static_cast<int64_t>(device.ClockBias) + PdWallSeconds() -
                             static_cast<int64_t>(frame->time_stamp / 1000);
            session->TimeOffset = static_cast<int32_t>(static_cast<uint32_t>(offset));
            PD_LOGI("time offset:%ld", static_cast<long>(session->TimeOffset));
        }
    }
    LiveHeadWrite(buf, *frame, session->TimeOffset);
    return 0;
}
