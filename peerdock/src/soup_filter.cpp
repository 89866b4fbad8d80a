// soup_filter.cpp - dispatch of a flattened command, and the reply rule.
#include <cstdlib>
#include <cstring>

#include "alarm.h"
#include "llist.h"
#include "pd_log.h"
#include "soup.h"
#include "soup_handlers.h"
#include "soup_msg.h"
#include "soup_session.h"
#include "soup_text.h"
#include "talk.h"
#include "udxa.h"
#include "vcon.h"

namespace {

// Null means the message has no such key; each caller chooses its own default or refusal. The text
// belongs to the session's message list, so it is good only while the entry stays there.
const char* Get(SoupSession* session, const char* key) {
    return LListGetStr(session->MsgList, key);
}

// Unsigned numbers as the peer wrote them; out of range reads the maximum.
uint32_t ToUint32(const char* text) {
    // Text without digits gives 0, and "4294967296" gives 4294967295. A number too big even for
    // strtoull comes back as its maximum and is cut to the same value.
    unsigned long long value = std::strtoull(text, nullptr, 10);
    return value > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(value);
}

// The request's channel and stream reach the session only once they are
// accepted: the live sender may be about to open the previous request's
// stream with them, and hosts index their streams by the number.
void StreamReq(SoupSession* session) {
    const char* ch_text = Get(session, "ch");
    const char* stream_text = Get(session, "stream");
    const char* opt = Get(session, "opt");
    // A field the peer left out keeps the session's current value, so a request may name just the
    // channel or just the stream.
    int32_t ch = ch_text != nullptr ? SoupToInt32(ch_text) : session->LiveCh.load();
    int32_t stream = stream_text != nullptr ? SoupToInt32(stream_text) : session->LiveStream.load();
    // Without opt the live state stays as it was: during a running live view such a request goes
    // on to DoStreamReq as a switch. Any opt other than "start" counts as a stop.
    if (opt != nullptr) {
        session->LiveStart.store(std::strcmp(opt, "start") == 0 ? 1 : 0);
    }
    if (session->LiveStart.load() == 1) {
        DoStreamReq(session, ch, stream);
        return;
    }
    // On the stop path the pair is stored together or not at all: ch=4 with stream=3 leaves both
    // old values in place.
    if (stream >= 0 && stream <= 2) {
        session->LiveCh.store(ch);
        session->LiveStream.store(stream);
    }
    // Streaming is cleared first, so a thread that sees this stop request finds the clearing
    // already done.
    session->Streaming.store(0);
    session->StopReq.store(1);
}

// Each vcon command needs both a command and an id; a command other than the three below is
// dropped without a log line.
void Vcon(SoupSession* session) {
    const char* cmd = Get(session, "vcon_cmd");
    const char* id_text = Get(session, "vcon_id");
    if (cmd == nullptr || id_text == nullptr) {
        PD_LOGE("invalid vcon cmd&&id");
        return;
    }
    int32_t id = SoupToInt32(id_text);
    if (std::strcmp(cmd, "create") == 0) {
        const char* app_name = Get(session, "vcon_app");
        if (app_name == nullptr) {
            PD_LOGE("vcon create err: nil app name!!");
            return;
        }
        // A copy: the list's entry may go while the handler runs.
        VconApp app{};
        bool known = false;
        if (session->Soup != nullptr && session->Soup->vcon_apps() != nullptr) {
            known = session->Soup->FindVconApp(app_name, &app);
        }
        // An unknown name still reaches vcon_create, with a null app. The copy lives on this stack
        // frame, so its address is good only during the call.
        vcon_create(session, id, app_name, known ? &app : nullptr);
    } else if (std::strcmp(cmd, "data") == 0) {
        // The payload comes from session fields with its own length, not from the key list, so it
        // may hold zero bytes.
        DoRemoteSetup(session, id, session->VconData, session->VconDataLen);
    } else if (std::strcmp(cmd, "destroy") == 0) {
        VconDestroy(session, id);
    }
}

void VoP2P(SoupSession* session) {
    const char* cmd = Get(session, "vop2pCmd");
    if (cmd == nullptr) {
        return;
    }
    if (std::strcmp(cmd, "call") == 0) {
        const char* chn = Get(session, "vop2pTalkChn");
        const char* ticket = Get(session, "vop2pTicket");
        // A call without a channel is answered on channel 0, and one without a ticket with an
        // empty ticket.
        VoP2PAnswer(session, SoupToInt32(chn != nullptr ? chn : "0"),
                    ticket != nullptr ? ticket : "");
    } else if (std::strcmp(cmd, "data") == 0) {
        // Turns a missing key into empty text, since the number parsers need a real string; a
        // missing vop2pDataSz thus becomes a size of 0.
        auto text = [session](const char* key) {
            const char* value = Get(session, key);
            return value != nullptr ? value : "";
        };
        // The parser checked that the payload lies inside the message.
        VoP2PRecvData(session, session->TalkData, ToUint32(text("vop2pDataSz")),
                      SoupParseUInt64(text("vop2pDataTsMs")), text("vop2pDataEnc"),
                      ToUint32(text("vop2pDataSamplerate")), ToUint32(text("vop2pDataSamplewidth")),
                      ToUint32(text("vop2pDataChannels")),
                      SoupParseFloat(text("vop2pDataCompressRatio")));
    } else if (std::strcmp(cmd, "hangup") == 0) {
        VoP2PCloseTalk(session);
    }
}

void AlarmMsg(SoupSession* session) {
    const char* cmd = Get(session, "alarmMsgCmd");
    const char* chn = Get(session, "alarmMsgChn");
    const char* ticket = Get(session, "alarmMsgTicket");
    const char* type = Get(session, "alarmMsgType");
    // The pull runs only with all three arguments present, so PullAlarmMsg gets no null text from
    // here.
    if (cmd != nullptr && std::strcmp(cmd, "pull") == 0 && chn != nullptr && ticket != nullptr &&
        type != nullptr) {
        PullAlarmMsg(session, chn, ticket, type);
    }
}

}  // namespace

// Picks the handler by the number in soupcmd; "3", for example, leads to StreamReq. The result
// tells only whether that key was there: an unknown number and a request its handler turned down
// both return 0.
int SoupFilter(SoupSession* session) {
    const char* code = Get(session, "soupcmd");
    if (code == nullptr) {
        PD_LOGE("SoupFilter, null soupproto");
        return -1;
    }
    switch (SoupToInt32(code)) {
        case 1: {
            const char* chl = Get(session, "chl");
            const char* act = Get(session, "act");
            const char* param1 = Get(session, "param1");
            const char* param2 = Get(session, "param2");
            PD_LOGT("PTZ,chl:%s act:%s, param1:%s,param2:%s", chl, act, param1, param2);
            DoPtz(session, chl, act, param1, param2, Get(session, "ticket"));
            break;
        }
        case 2:
            // Fields the peer left out arrive here as null, as they do for DoAuth below.
            DoSettings(session, Get(session, "vin"), Get(session, "method"));
            break;
        case 3:
            StreamReq(session);
            break;
        case 4:
            DoAuth(session, Get(session, "usr"), Get(session, "psw"));
            break;
        case 5:
            DoDevinfo(session);
            break;
        case 6:
            Vcon(session);
            break;
        case 7:
            VoP2P(session);
            break;
        case 8:
            AlarmMsg(session);
            break;
        default:
            break;
    }
    return 0;
}

bool SoupReply(SoupSession* session, const char* text, int32_t len) {
    // Read once, so both comparisons judge the same value even if another thread changes the
    // version meanwhile. Versions 1.0 and 1.1 get plain stream bytes, any other value a message.
    int32_t version = session->SoupVersion.load();
    bool as_message = version != kSoupVersion10 && version != kSoupVersion11;
    // Running goes by address, not by value, so the send can notice the session ending while it is
    // still in progress.
    return UdxaSendWhile(session->Stream, text, len, as_message, &session->Running);
}

bool SoupReply(SoupSession* session, const SoupText& text) {
    // A text that failed to build is not sent even in part; the caller sees false, just as for a
    // failed send.
    return text.ok() && SoupReply(session, text.data(), static_cast<int32_t>(text.size()));
}

bool SoupSendBytes(SoupSession* session, const void* data, int32_t len) {
    // The fixed false keeps these bytes out of message framing whatever version the peer speaks,
    // unlike SoupReply.
    return UdxaSendWhile(session->Stream, data, len, false, &session->Running);
}
