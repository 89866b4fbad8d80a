// talk.cpp - see talk.h.
#include "talk.h"

#include <cstdint>

#include "frame_info.h"
#include "pd_log.h"
#include "soup_msg.h"
#include "soup_session.h"
#include "soup_text.h"

namespace {

// The device's audio header must leave room in a buffer of length + 256.
constexpr size_t kTalkHeaderMax = 255;

}  // namespace

// The return value does not carry the verdict: a busy or failed call still gets a reply and
// returns 0, and only the status attribute tells the peer. A caller that needs the outcome cannot
// read it from here.
int VoP2PAnswer(SoupSession* session, int32_t talk_chn, const char* ticket) {
    if (session->Authed.load() == 0) {
        PD_LOGE("VoP2P call refused: not login");
        return -1;
    }
    int32_t error = -1;  // a talk is open: busy, the host is not asked
    if (session->TalkCtx.load() == nullptr) {
        const P2PDeviceRecord* device = session->Device;
        if (device != nullptr && device->OnTalkOpen != nullptr) {
            // Preset to success, so a host that leaves the out value alone has accepted the call.
            error = 0;
            // Whatever the verdict, a context the host returns counts as a
            // talk until a hang-up.
            session->TalkCtx.store(
                device->OnTalkOpen(device->UserCtx, SoupSessionToken(session), talk_chn, &error));
        } else {
            error = -2;
        }
    }
    // The host's own error passes through the same mapping: if OnTalkOpen sets -1 the peer reads
    // "busy", and any other non-zero value, like the -2 for a missing handler, reads "failed".
    const char* status = error == 0 ? "ok" : error == -1 ? "busy" : "failed";
    SoupText answer;
    answer.Lit("<SOUP version=\"1.1\"><VoP2P cmd=\"answer\" talkChn=\"")
        .Int(talk_chn)
        .Lit("\" status=\"")
        .Lit(status)
        .Lit("\" ticket=\"")
        .Esc(ticket)
        .Lit("\"/></SOUP>");
    SoupReply(session, answer);
    return 0;
}

int VoP2PRecvData(SoupSession* session, const void* payload, uint32_t length, uint64_t timestamp_ms,
                  const char* enc, uint32_t sample_rate, uint32_t sample_width, uint32_t channels,
                  float compress) {
    // Loaded once, so the null test and the callback below use the same pointer even if a hang-up
    // swaps it out in between.
    void* talk = session->TalkCtx.load();
    const P2PDeviceRecord* device = session->Device;
    if (talk == nullptr || device == nullptr || device->OnTalkData == nullptr) {
        return 0;
    }
    // Lives on this stack frame, so the description the host receives is gone once OnTalkData
    // returns.
    alignas(8) unsigned char info[kClientAudioInfoSize];
    FrameInfoWriteClientAudio(info, length, timestamp_ms, enc, sample_rate, sample_width, channels,
                              compress);
    device->OnTalkData(talk, reinterpret_cast<const P2PFrameInfo*>(info), payload,
                       static_cast<int32_t>(length));
    return 0;
}

void VoP2PCloseTalk(SoupSession* session) {
    void* talk = session->TalkCtx.exchange(nullptr);
    // The exchange has already emptied the slot, so a session without an OnTalkClose handler can
    // still take a new call.
    if (talk != nullptr && session->Device != nullptr && session->Device->OnTalkClose != nullptr) {
        session->Device->OnTalkClose(talk);
    }
}

int32_t VoP2PTalkSend(SoupSession* session, const P2PFrameInfo* info, const void* audio,
                      int32_t length) {
    // The upper bound is INT32_MAX - 256, which keeps header, separator and audio together within
    // an int32_t.
    if (session == nullptr || info == nullptr || audio == nullptr || length < 0 ||
        length > INT32_MAX - static_cast<int32_t>(kTalkHeaderMax + 1)) {
        return -1;
    }
    FrameFields frame;
    FrameInfoRead(info, &frame);
    SoupText message;
    message.Reserve(kTalkHeaderMax + 1 + static_cast<size_t>(length));
    message.Lit("<SOUP version=\"1.1\"><VoP2P cmd=\"data\" ticket=\"")
        .UInt(frame.time_stamp & 0xFFFFFFFFu)
        .Lit("\" source=\"device\" length=\"")
        .UInt(static_cast<uint64_t>(length))
        .Lit("\" timestamp_ms=\"")
        .UInt(frame.time_stamp)
        .Lit("\" enc=\"")
        .Esc(frame.codec)
        .Lit("\" samplerate=\"")
        .Int(static_cast<int32_t>(frame.sample_rate))
        .Lit("\" samplewidth=\"")
        .Int(static_cast<int32_t>(frame.sample_width))
        .Lit("\" channels=\"")
        .Int(static_cast<int32_t>(frame.channels))
        .Lit("\" compress=\"")
        .Fixed1(static_cast<double>(frame.compress))
        .Lit("\" /></SOUP>");
    // Must come before the audio is appended, while size() still counts the header alone.
    if (!message.ok() || message.size() > kTalkHeaderMax) {
        return -1;
    }
    // One zero byte, the terminator of the empty literal, parts header from audio: a 200-character
    // header with 160 bytes of audio makes 361 bytes.
    message.Bytes("", 1).Bytes(audio, static_cast<size_t>(length));
    if (!SoupReply(session, message)) {
        return -1;
    }
    // The audio length, not the message size, so an empty block that was sent returns 0.
    return length;
}
