// rec_replay.cpp - see rec_replay.h.
#include "rec_replay.h"

#include <cerrno>
#include <cstring>

#include "frame_info.h"
#include "pd_alloc.h"
#include "pd_clock.h"
#include "pd_log.h"
#include "rec_search.h"
#include "soup_msg.h"
#include "soup_session.h"
#include "vcon.h"

// Answers a peer's request for the replay description and streams recordings back to it. The
// receive path turns command packets into parameters, kept under params_lock, and atomic flags; it
// calls none of the host's recording callbacks itself. The replay thread takes the flags up once
// per loop pass, closes or opens the host's recording, then reads one frame. Frames are read
// behind a reserved gap, and the two heads are written backwards into it, so head and frame leave
// as one contiguous block. rec_ctx is used on the replay thread alone and needs no lock.
const char kReplayDescription[] =
    "HTTP/1.1 200 OK\r\nServer: ZEWS/1.0 Sep 22 2015@P2P\r\nContent-Type: "
    "video/bubbler\r\nConnection: keep-alive\r\n\r\n<bubble version=\"1.1\" "
    "vin=\"1\">\r\n<vin0 stream=\"3\">\r\n<stream0 name=\"720p.264\" size=\"1280x720\" "
    "x1=\"yes\" x2=\"yes\" x4=\"yes\" />\r\n<stream1 name=\"360p.264\" size=\"640x360\" "
    "x1=\"yes\" x2=\"yes\" x4=\"yes\" />\r\n<stream2 name=\"qvga.264\" size=\"320x240\" "
    "x1=\"yes\" x2=\"yes\" x4=\"yes\" />\r\n</vin0>\r\n</bubble>";

namespace {

// Has to hold the room for the vcon header plus the padded description: 128 + 1024 = 1152 bytes of
// these 2048.
constexpr size_t kDescriptionBuf = 2048;
constexpr size_t kDescriptionRoom = 128;

// Reads the low byte first: 01 02 00 00 gives 513. Working byte by byte also avoids an alignment
// demand, as the words of a command start at offset 10.
uint32_t GetU32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

void PutU32(unsigned char* p, uint32_t value) {
    p[0] = static_cast<unsigned char>(value);
    p[1] = static_cast<unsigned char>(value >> 8);
    p[2] = static_cast<unsigned char>(value >> 16);
    p[3] = static_cast<unsigned char>(value >> 24);
}

// High byte first, unlike PutU32. The two length words of the bubble head use this order, its
// other numbers the low-byte-first one.
void PutU32Be(unsigned char* p, uint32_t value) {
    p[0] = static_cast<unsigned char>(value >> 24);
    p[1] = static_cast<unsigned char>(value >> 16);
    p[2] = static_cast<unsigned char>(value >> 8);
    p[3] = static_cast<unsigned char>(value);
}

// An open command: the channels of mask_count masks from offset 10, then
// types, begin and end; the parameters first, then the flags.
void RequestOpen(SoupVcon* vcon, const uint8_t* packet, size_t mask_count) {
    // Room for four masks, so mask_count must not exceed 4. The packet's length is not checked
    // here: the caller must have seen 10 + 4 * mask_count + 12 bytes.
    uint32_t masks[4] = {};
    for (size_t i = 0; i < mask_count; ++i) {
        masks[i] = GetU32(packet + 10 + 4 * i);
    }
    const uint8_t* words = packet + 10 + 4 * mask_count;
    uint8_t list[kVconMaxChannels];
    int32_t count = 0;
    // Built in a local list so that the lock below covers only the copying. One or four masks give
    // at most 128 channels, and count stays 0 if the masks are refused.
    make_channels_array(masks, mask_count, &count, list);
    {
        // One lock for the whole set, so the replay thread cannot pair the channels of one command
        // with the times of another.
        std::lock_guard<std::mutex> guard(vcon->params_lock);
        std::memcpy(vcon->chn_list, list, static_cast<size_t>(count));
        vcon->chn_count = count;
        vcon->types = static_cast<int32_t>(GetU32(words));
        vcon->begin = GetU32(words + 4);
        vcon->end = GetU32(words + 8);
    }
    // Raised after the parameters are in place: a thread that sees the flag finds them complete.
    // Two opens before the thread's next pass merge into one, with the later parameters.
    vcon->open_req.store(1);
    vcon->paused.store(0);
}

// Does nothing without an open recording, so stop, reopen and thread exit can each call it. The
// format must take exactly one pointer.
void CloseRecording(SoupVcon* vcon, const char* format) {
    if (vcon->rec_ctx == nullptr) {
        return;
    }
    PD_LOGT(format, vcon->rec_ctx);
    const P2PDeviceRecord* device = vcon->session->Device;
    if (device != nullptr && device->OnRecClose != nullptr) {
        device->OnRecClose(vcon->rec_ctx);
    }
    // Cleared even when the host has no close callback. This keeps a later call from closing the
    // same context twice and makes the read loop idle.
    vcon->rec_ctx = nullptr;
}

}  // namespace

void do_remote_getbubble(SoupVcon* vcon, const void* data, int32_t /*len*/) {
    if (vcon == nullptr || data == nullptr) {
        PD_LOGE("do_remote_getbubble err:invalid arguement");
        return;
    }
    SoupSession* session = vcon->session;
    if (session == nullptr) {
        PD_LOGE("do_remote_getbubble err: nil soup session");
        return;
    }
    // The request's "ch=..&stream=.." changes nothing: the description is
    // the same for every channel and stream.
    char buf[kDescriptionBuf];
    char* text = buf + kDescriptionRoom;
    const size_t used = sizeof(kReplayDescription) - 1;
    std::memcpy(text, kReplayDescription, used);
    // Pads the answer to its fixed size. The text must not be longer than kReplayDescriptionSize,
    // or this unsigned subtraction would wrap.
    std::memset(text + used, '#', kReplayDescriptionSize - used);
    // The header is placed directly before the text, inside the 128 bytes of room. Its length
    // gives the start of the block to send, and 0 means there is nothing to send.
    size_t header = fill_soup_vcon_hdr(vcon, text, kReplayDescriptionSize, kDescriptionRoom);
    if (header != 0 && session->Running.load() != 0) {
        SoupReply(session, text - header, static_cast<int32_t>(header + kReplayDescriptionSize));
    }
    // Test and set in one step, so two requests cannot both start a thread.
    if (vcon->replay_started.exchange(1) != 0) {
        return;  // its thread runs: the reply only
    }
    // Set before the worker starts, because the thread's loop tests it: started first, the thread
    // could read 0 and end at once.
    vcon->opened.store(1);
    int error = 0;
    switch (VconStartWorker(vcon, &rec_snd_thread, "replay", &error)) {
        case kVconStarted:
            return;
        case kVconAttrFailed:
            PD_LOGE("create replay rec snd threadf failed:@init attr:%d:%s", error,
                    std::strerror(error));
            break;
        case kVconStartFailed:
            PD_LOGE("create replay snd thread failed, errno:%u:%s", static_cast<unsigned>(error),
                    std::strerror(error));
            break;
    }
    // Reached when no thread was started. Clearing the mark lets the next description request try
    // again.
    vcon->replay_started.store(0);
}

// The code sits at offset 5, hence the minimum of 6 bytes. Commands only store flags and
// parameters here; replay_sync or the thread's loop acts on them later.
void do_remote_playback(SoupVcon* vcon, const uint8_t* packet, int32_t len) {
    if (vcon == nullptr || packet == nullptr || len < 6) {
        PD_LOGE("do_remote_playback err: invalid args");
        return;
    }
    uint8_t code = packet[5];
    switch (code) {
        case 1:
            PD_LOGT("Replay V1");
            PD_LOGT("do_remote_playback: not compitable recplay cmd Version 1");
            break;
        case 5:
            PD_LOGT("Replay  V2");
            // Ten bytes before the mask, one 4-byte mask and three 4-byte words: 10 + 4 + 12 = 26.
            // A shorter packet is dropped and leaves the current replay as it was.
            if (len >= 26) {
                RequestOpen(vcon, packet, 1);
            }
            break;
        case 8:
            PD_LOGT("Replay V3");
            // The same layout with four masks: 10 + 16 + 12 = 38.
            if (len >= 38) {
                RequestOpen(vcon, packet, 4);
            }
            break;
        case 4:
            PD_LOGT("Replay Stop");
            // The thread applies a close before an open, so an open it has
            // not taken up yet would outlive this stop and start streaming:
            // the stop withdraws it.
            vcon->open_req.store(0);
            // Set after the open is withdrawn. In the other order the thread could take the close,
            // then still find the old open and start it.
            vcon->close_req.store(1);
            break;
        case 2:
            PD_LOGT("Replay  Pause");
            // Stops only the reading. The recording stays open, so a continue goes on with the
            // same context.
            vcon->paused.store(1);
            break;
        case 3:
            PD_LOGT("Replay  Continue");
            vcon->paused.store(0);
            break;
        case 7:
            break;
        default:
            PD_LOGE("Replay err:unsupport cmd:0x%x", static_cast<unsigned>(code));
            break;
    }
}

int replay_sync(SoupVcon* vcon) {
    // The exchange takes the request and clears it in one step, so a stop that arrives during the
    // close is kept for the next pass.
    if (vcon->close_req.exchange(0) != 0) {
        CloseRecording(vcon, "Replay CloseRecFile:ctx[%p]");
    }
    if (vcon->open_req.exchange(0) == 0) {
        return 0;
    }
    // A new open replaces the running recording; closing first means no more than one context is
    // held.
    CloseRecording(vcon, "Replay CloseRecFile[IN]:ctx[%p]");
    const P2PDeviceRecord* device = vcon->session->Device;
    // The open request is already used up here. With no context set, the thread idles until
    // another command.
    if (device == nullptr || device->OnRecOpen == nullptr) {
        return 0;
    }
    uint8_t list[kVconMaxChannels];
    int32_t count;
    int32_t types;
    uint32_t begin;
    uint32_t end;
    {
        // Copies the parameters out, so that the logging and the host's open run without the lock
        // and do not hold up the receive path.
        std::lock_guard<std::mutex> guard(vcon->params_lock);
        count = vcon->chn_count;
        std::memcpy(list, vcon->chn_list, static_cast<size_t>(count));
        types = vcon->types;
        begin = vcon->begin;
        end = vcon->end;
    }
    if (PdLogOn(PD_LOG_INFO)) {
        // Channels 0 to 127 with their commas take 20 + 270 + 112 = 402 characters, which fits; a
        // longer list would be cut.
        char chn[512];
        char range[48];
        PD_LOGI("Replay:ch[%s] \"[%s] --> GMT[%ld---%ld]\"",
                chn_array_to_str(list, count, chn, sizeof(chn)),
                time_to_str(begin, end, range, sizeof(range)), static_cast<long>(begin),
                static_cast<long>(end));
    }
    vcon->rec_ctx = device->OnRecOpen(device->UserCtx, count, list, types, begin, end, 0);
    if (vcon->rec_ctx == nullptr) {
        PD_LOGE("Replay OpenRecFileFailed!");
        return -1;
    }
    PD_LOGT("Replay OpenRecFile:ctx[%p]", vcon->rec_ctx);
    return 0;
}

int fill_bubble_hdr(SoupVcon* vcon, unsigned char* pos, uint32_t len, const FrameFields* frame) {
    if (vcon == nullptr || pos == nullptr || frame == nullptr) {
        PD_LOGE("fill_bubble_hdr err:invalid arg...");
        return -1;
    }
    bool audio = frame->kind == 0;
    int size = audio ? kBubbleAudioHead : kBubbleVideoHead;
    unsigned char* head = pos - size;
    // Fields not written below go out as 0, and a short codec name is padded with zeros.
    std::memset(head, 0, static_cast<size_t>(size));
    head[0] = 0xAB;
    // Counts what follows the first five bytes, which are the lead byte and this word. A video
    // frame of 1000 bytes gives 144 - 5 + 1000 = 1139.
    PutU32Be(head + 1, static_cast<uint32_t>(size) - 5 + len);
    head[5] = 1;
    static const unsigned char kMarker[4] = {0x78, 0x56, 0x34, 0x12};
    std::memcpy(head + 6, kMarker, 4);
    PutU32Be(head + 10, len + 128);
    head[14] = static_cast<unsigned char>(frame->kind);
    head[15] = frame->flag;
    std::memcpy(head + 16, "liu ", 4);
    // The two kinds keep the same fields at different offsets: sample_width goes to 48 for audio
    // and to 24 for video.
    if (audio) {
        PutU32(head + 36, frame->sample_rate);
        // Copies at most 8 bytes without a terminator; a full-length name fills offsets 40 to 47,
        // right up to the next field.
        std::memcpy(head + 40, frame->codec, strnlen(frame->codec, 8));
        PutU32(head + 48, frame->sample_width);
    } else {
        PutU32(head + 24, frame->sample_width);
        PutU32(head + 28, frame->channels);
        PutU32(head + 32, frame->sample_rate);
    }
    PutU32(head + 52, frame->kind);
    uint32_t channel;
    {
        // The receive path may rewrite the list at any time. The first channel stands for the
        // whole list, and an empty list gives 0.
        std::lock_guard<std::mutex> guard(vcon->params_lock);
        channel = vcon->chn_count > 0 ? vcon->chn_list[0] : 0;
    }
    PutU32(head + 60, channel);
    PutU32(head + 64, frame->extra);
    PutU32(head + 76, len);
    // A time_stamp of 5000 becomes 5000000, split into a low word at 80 and a high word at 84,
    // while offset 88 gets 5.
    uint64_t us = frame->time_stamp * 1000u;
    PutU32(head + 80, static_cast<uint32_t>(us));
    PutU32(head + 84, static_cast<uint32_t>(us >> 32));
    PutU32(head + 88, static_cast<uint32_t>(frame->time_stamp / 1000u));
    // These are the last four bytes of a video head; an audio head has four zero bytes after them.
    std::memcpy(head + 140, " uil", 4);
    return size;
}

// The replay thread: before each frame it applies the commands; it reads a
// frame from the host when a recording is open and the replay is not
// paused (else it sleeps 10 ms) and sends it. It is told to stop by the
// vcon's opened flag, the session's Running and a failed send or read.
// Touches the vcon (its reference) and the session (until VconWorkerEnd);
// calls the host's recording callbacks.
void* rec_snd_thread(void* arg) {
    auto* vcon = static_cast<SoupVcon*>(arg);
    if (vcon == nullptr) {
        PD_LOGE("rec_snd_thread err:nil ctx");
        return nullptr;
    }
    SoupSession* session = vcon->session;
    auto* buf = static_cast<unsigned char*>(PdCalloc(kReplayBufSize, 1));
    if (buf == nullptr) {
        PD_LOGE("rec_snd_thread err:no mem for snd");
        // Must come before VconWorkerEnd, which gives up the thread's reference to the vcon. It
        // also lets a later request start a new thread.
        vcon->replay_started.store(0);
        VconWorkerEnd(vcon, false);
        return nullptr;
    }
    const P2PDeviceRecord* device = session->Device;
    unsigned char* frame = buf + kReplayHeadRoom;
    alignas(8) unsigned char info[kFrameInfoBlockSize];
    bool sent = true;
    while (session->Running.load() != 0 && vcon->opened.load() != 0 && sent) {
        // The result can be ignored: a failed open leaves rec_ctx null, and the check below then
        // idles. Running this before the pause test lets a stop or open take effect while paused.
        replay_sync(vcon);
        if (vcon->paused.load() != 0) {
            PdPauseMs(10);
            continue;
        }
        // Cleared for each read, so a host that fills only some fields does not pass on values of
        // the previous frame.
        std::memset(info, 0, sizeof(info));
        if (device == nullptr || device->OnRecRead == nullptr || vcon->rec_ctx == nullptr) {
            PdPauseMs(10);
            continue;
        }
        int32_t n = device->OnRecRead(vcon->rec_ctx, reinterpret_cast<P2PFrameInfo*>(info), frame,
                                      kReplayCapacity);
        // Zero means no frame at the moment, not the end: the thread waits and asks again.
        if (n == 0) {
            PdPauseMs(10);
            continue;
        }
        if (n < 0) {
            PD_LOGE("rec_snd_thread err:read failed!");
            break;
        }
        // The buffer holds 1048576 - 256 = 1048320 bytes behind the gap. A larger count would make
        // the send read past its end.
        if (n > kReplayCapacity) {
            PD_LOGE("rec_snd_thread err:frame size %d > capacity %u", n,
                    static_cast<unsigned>(kReplayCapacity));
            break;
        }
        FrameFields fields;
        FrameInfoRead(info, &fields);
        // No argument is null here, so the result is 144 or 148 and not -1. That leaves 112 or 108
        // bytes of the gap for the vcon header.
        int head = fill_bubble_hdr(vcon, frame, static_cast<uint32_t>(n), &fields);
        size_t room = kReplayHeadRoom - static_cast<size_t>(head);
        char* head_start = reinterpret_cast<char*>(frame - head);
        size_t header = fill_soup_vcon_hdr(vcon, head_start, static_cast<size_t>(head) + n, room);
        // Without a header or a stream this frame is dropped and the loop goes on, since sent
        // stays true.
        if (header != 0 && session->Stream != nullptr) {
            sent = SoupSendBytes(session, head_start - header,
                                 static_cast<int32_t>(header + static_cast<size_t>(head)) + n);
        }
    }
    // Has to precede VconWorkerEnd, because closing reads the vcon and its session. The id is
    // logged before that call for the same reason.
    CloseRecording(vcon, "Replay CloseRecFile[OUT]:ctx[%p]");
    PdFree(buf);
    PD_LOGT("clear vcon id:%u!", vcon->id);
    VconWorkerEnd(vcon, true);
    PD_LOGT("exit rec_snd_thread......!");
    return nullptr;
}
