// soup_parse.cpp - the SOUP envelope and the flattening of each command.
#include <cstdlib>
#include <cstring>

#include "llist.h"
#include "pd_alloc.h"
#include "pd_log.h"
#include "pd_xml.h"
#include "soup_msg.h"
#include "soup_session.h"

namespace {

// The XML text of a message: up to its first NUL, and no further than
// right after the first "</SOUP>", so a binary payload behind the text is
// never parsed.
size_t XmlTextLength(const char* msg, size_t len) {
    // Both limits matter: a NUL ends the text early, and the closing tag ends it when payload
    // bytes follow without a NUL. For "<SOUP><devinfo/></SOUP>" with a payload behind it, the tag
    // matches at i = 16 and the result is 16 + 7 = 23.
    const void* nul = std::memchr(msg, '\0', len);
    size_t text_len =
        nul != nullptr ? static_cast<size_t>(static_cast<const char*>(nul) - msg) : len;
    static const char kEnd[] = "</SOUP>";
    const size_t end_len = sizeof(kEnd) - 1;
    // Written as a sum because text_len - end_len would wrap around for a text shorter than the
    // tag. As it stands, the loop does not run for such a text and memcmp stays inside it.
    for (size_t i = 0; i + end_len <= text_len; ++i) {
        if (msg[i] == '<' && std::memcmp(msg + i, kEnd, end_len) == 0) {
            return i + end_len;
        }
    }
    // Without a closing tag the text is passed on as it is, and the XML parser decides about it.
    return text_len;
}

// The value from its n-th character on, "" when it is shorter.
const char* From(const char* value, size_t skip) {
    // "vin12" with skip 3 gives "12", and "vi" gives "" instead of a pointer past its terminator.
    // The skipped characters are not compared with anything.
    return std::strlen(value) >= skip ? value + skip : "";
}

// Pairs an opaque tree node with the parser that can read it. It owns neither, so it must not be
// used once soup_parse has freed the tree.
struct Element {
    const PdXmlParser* xml;
    const void* element;
    const char* Attr(const char* name) const { return xml->attr(element, name); }
};

bool Add(SoupSession* session, const char* key, const char* value) {
    return LListAddStr(session->MsgList, key, value);
}

}  // namespace

int SoupParseVcon(SoupSession* session, const void* element, const char* msg, int32_t len) {
    // The element is an opaque pointer, so it must come from a tree built by the parser that is
    // active now.
    Element el{PdXmlActiveParser(), element};
    const char* cmd = el.Attr("cmd");
    const char* id = el.Attr("id");
    if (cmd == nullptr || id == nullptr) {
        PD_LOGE("invalid soup vcon proto!");
        return kSoupParseMissingAttr;
    }
    if (std::strcmp(cmd, "data") == 0) {
        const char* length = el.Attr("length");
        // A missing length becomes -1, so the range check below refuses it together with negative
        // values. A number too large for int32 is clamped, not wrapped, and so still fails against
        // len.
        int32_t data_len = length != nullptr ? SoupToInt32(length) : -1;
        // The payload must lie inside the message.
        if (data_len < 0 || data_len > len) {
            PD_LOGE("invalid soup vcon proto!--->datalen");
            return kSoupParseMissingAttr;
        }
        session->VconDataLen = data_len;
        // The payload is the tail of the message: with len 300 and length 100 it starts at byte
        // 200. It points into msg, not into the parser's copy, so msg must stay alive until the
        // handler has run. For length 0 the pointer is left alone; SoupHandleMessage resets it to
        // null after each message.
        if (data_len != 0) {
            session->VconData = msg + (len - data_len);
        }
        Add(session, "vcon_cmd", "data");
        // The list gets the peer's own digits, while VconDataLen holds the checked number. length
        // cannot be null here, since a missing one was refused above.
        Add(session, "vcon_loadlen", length);
    } else if (std::strcmp(cmd, "create") == 0) {
        const char* app = el.Attr("app");
        if (app == nullptr) {
            PD_LOGE("invalid soup vcon create proto!");
            return kSoupParseMissingAttr;
        }
        Add(session, "vcon_cmd", "create");
        Add(session, "vcon_app", app);
    } else if (std::strcmp(cmd, "destroy") == 0) {
        Add(session, "vcon_cmd", "destroy");
    } else if (std::strcmp(cmd, "event") == 0) {
        // An event is logged and adds no vcon_cmd; an unknown cmd adds none either. Both still get
        // their vcon_id below.
        const char* ename = el.Attr("ename");
        PD_LOGI("yoho!!got a vcon event!!<%s>", ename != nullptr ? ename : "");
    }
    Add(session, "vcon_id", id);
    return 0;
}

int SoupParseVoP2P(SoupSession* session, const void* element, const char* msg, int32_t len) {
    Element el{PdXmlActiveParser(), element};
    const char* cmd = el.Attr("cmd");
    const char* ticket = el.Attr("ticket");
    if (cmd == nullptr || ticket == nullptr) {
        PD_LOGE("invalid soup vop2p pack!");
        return kSoupParseMissingAttr;
    }
    // Stored before the checks of the single commands, so the ticket is in the list even when a
    // call or data message is refused further down.
    Add(session, "vop2pTicket", ticket);
    if (std::strcmp(cmd, "call") == 0) {
        const char* talk_chn = el.Attr("talkChn");
        if (talk_chn == nullptr) {
            PD_LOGE("invalid soup vop2p call proto!");
            return kSoupParseMissingAttr;
        }
        Add(session, "vop2pCmd", "call");
        Add(session, "vop2pTalkChn", talk_chn);
    } else if (std::strcmp(cmd, "data") == 0) {
        // The order is fixed by the code below: values[0] must be the length, and values[1] to
        // values[6] go to their keys by position. Moving a name here without moving its Add would
        // file values under the wrong key.
        static const char* const kNeeded[] = {
            "length", "timestamp_ms", "enc", "samplerate", "samplewidth", "channels", "compress"};
        const char* values[7];
        for (size_t i = 0; i < 7; ++i) {
            values[i] = el.Attr(kNeeded[i]);
            if (values[i] == nullptr) {
                PD_LOGE("invalid soup vop2p data proto!");
                return kSoupParseMissingAttr;
            }
        }
        int32_t size = SoupToInt32(values[0]);
        if (size < 0 || size > len) {
            PD_LOGE("invalid soup vop2p data sz:%d", size);
            return kSoupParseMissingAttr;
        }
        // With len 500 and size 160 the audio starts at byte 340. Unlike the vcon case, size 0
        // still sets a pointer, to the end of the message, so a non-null TalkData does not mean
        // there are bytes to read.
        session->TalkData = msg + (len - size);
        Add(session, "vop2pCmd", "data");
        Add(session, "vop2pDataSz", values[0]);
        Add(session, "vop2pDataTsMs", values[1]);
        Add(session, "vop2pDataEnc", values[2]);
        Add(session, "vop2pDataSamplerate", values[3]);
        Add(session, "vop2pDataSamplewidth", values[4]);
        Add(session, "vop2pDataChannels", values[5]);
        Add(session, "vop2pDataCompressRatio", values[6]);
    } else if (std::strcmp(cmd, "hangup") == 0) {
        Add(session, "vop2pCmd", "hangup");
    }
    return 0;
}

int SoupParseAlarmMsg(SoupSession* session, const void* element) {
    Element el{PdXmlActiveParser(), element};
    const char* cmd = el.Attr("cmd");
    const char* chn = el.Attr("chn");
    const char* ticket = el.Attr("ticket");
    const char* type = el.Attr("type");
    if (cmd == nullptr || chn == nullptr || ticket == nullptr || type == nullptr) {
        return kSoupParseMissingAttr;
    }
    // All four attributes are required whatever the cmd is, but a cmd other than "pull" adds no
    // alarm keys and still returns 0.
    if (std::strcmp(cmd, "pull") == 0) {
        Add(session, "alarmMsgCmd", cmd);
        Add(session, "alarmMsgChn", chn);
        Add(session, "alarmMsgTicket", ticket);
        Add(session, "alarmMsgType", type);
    }
    return 0;
}

namespace {

// Step 7: the command's keys. Returns the result of soup_parse.
int StoreCommand(SoupSession* session, const Element& cmd, const char* name, const char* msg,
                 int32_t len) {
    // The "soupcmd" number selects the handler in SoupFilter, so it must match the numbering
    // there. ptz, settings, streamreq and auth check all their attributes before the first Add, so
    // a refused one leaves no half-filled command in the list.
    if (std::strcmp(name, "ptz") == 0) {
        const char* chl = cmd.Attr("chl");
        const char* act = cmd.Attr("act");
        const char* param1 = cmd.Attr("param1");
        const char* param2 = cmd.Attr("param2");
        if (chl == nullptr || act == nullptr || param1 == nullptr || param2 == nullptr) {
            PD_LOGE("invalid soup ptz proto!!");
            return kSoupParseMissingAttr;
        }
        Add(session, "soupcmd", "1");
        Add(session, "chl", chl);
        Add(session, "act", act);
        Add(session, "param1", param1);
        Add(session, "param2", param2);
    } else if (std::strcmp(name, "settings") == 0) {
        const char* method = cmd.Attr("method");
        // The input is named by the tag of the first child, not by an attribute: <settings
        // method="read"><vin0/></settings> gives vin "vin0". With no child, vin stays null and the
        // command is refused.
        const void* first = cmd.xml->child(cmd.element);
        const char* vin = first != nullptr ? cmd.xml->name(first) : nullptr;
        if (method == nullptr || vin == nullptr || vin[0] == '\0') {
            PD_LOGE("invalid soup settings proto!!");
            return kSoupParseMissingAttr;
        }
        Add(session, "soupcmd", "2");
        Add(session, "method", method);
        Add(session, "vin", vin);
    } else if (std::strcmp(name, "streamreq") == 0) {
        const char* ch = cmd.Attr("ch");
        const char* stream = cmd.Attr("stream");
        const char* opt = cmd.Attr("opt");
        if (ch == nullptr || stream == nullptr || opt == nullptr) {
            PD_LOGE("invalid soup streamreq proto!!");
            return kSoupParseMissingAttr;
        }
        Add(session, "soupcmd", "3");
        Add(session, "ch", From(ch, 3));          // "vin" and the channel number
        Add(session, "stream", From(stream, 6));  // "stream" and its number
        Add(session, "opt", opt);
    } else if (std::strcmp(name, "auth") == 0) {
        const char* usr = cmd.Attr("usr");
        const char* psw = cmd.Attr("psw");
        // Only an absent attribute is refused; an empty user or password passes and is left for
        // DoAuth to judge.
        if (usr == nullptr || psw == nullptr) {
            PD_LOGE("invalid soup auth proto!!");
            return kSoupParseMissingAttr;
        }
        Add(session, "soupcmd", "4");
        Add(session, "usr", usr);
        Add(session, "psw", psw);
    } else if (std::strcmp(name, "devinfo") == 0) {
        Add(session, "soupcmd", "5");
    } else if (std::strcmp(name, "vcon") == 0) {
        Add(session, "soupcmd", "6");
        SoupParseVcon(session, cmd.element, msg, len);
    } else if (std::strcmp(name, "VoP2P") == 0) {
        Add(session, "soupcmd", "7");
        SoupParseVoP2P(session, cmd.element, msg, len);
    } else if (std::strcmp(name, "AlarmMsg") == 0) {
        Add(session, "soupcmd", "8");
        SoupParseAlarmMsg(session, cmd.element);
    } else {
        // An unknown command is no parse error. It adds no "soupcmd", so SoupFilter runs and
        // returns -1.
        PD_LOGE("unknow soup proto:%s!!", name);
    }
    return kSoupParseOk;
}

}  // namespace

// The XML is read from a private copy that is freed before returning, while payload pointers refer
// to msg itself. Keys may already be stored when a later check fails, for example the ticket of an
// incomplete ptz, which is why the caller clears the list on failure too.
int soup_parse(SoupSession* session, const char* msg, int32_t len) {
    // 1. The head, within the message.
    if (msg == nullptr || len < 5 || std::memcmp(msg, "<SOUP", 5) != 0) {
        PD_LOGE("soup_parse, soup head err");
        return kSoupParseHead;
    }
    const PdXmlParser* xml = PdXmlActiveParser();
    if (xml == nullptr) {
        PD_LOGE("soup_parse: this build carries no XML parser");
        return kSoupParseHead;
    }
    // 2. A zeroed copy of the XML text, one byte longer. A message never
    // needs a DTD: one that holds a document type declaration is refused
    // whole, before any of it is read (its entities could expand a 64 KiB
    // message a hundredfold).
    size_t text_len = XmlTextLength(msg, static_cast<size_t>(len));
    static const char kDoctype[] = "<!DOCTYPE";
    // The search stops at text_len, so payload bytes that happen to spell the declaration do not
    // get a message refused.
    if (memmem(msg, text_len, kDoctype, sizeof(kDoctype) - 1) != nullptr) {
        PD_LOGE("soup_parse, DTD refused");
        return kSoupParseHead;
    }
    char* copy = static_cast<char*>(PdCalloc(text_len + 1, 1));
    if (copy == nullptr) {
        PD_LOGE("calloc soup_msg buf failed");
        return kSoupParseHead;
    }
    std::memcpy(copy, msg, text_len);

    // 3. The command is the root's first child.
    void* root = xml->parse(copy, text_len);
    // There is no tree to free yet, so this path releases just the copy.
    if (root == nullptr) {
        PD_LOGE("calloc soup_msg buf failed");
        PdFree(copy);
        return kSoupParseHead;
    }
    // From here on failures are kept in result instead of returning, so that the tree and the copy
    // are released at the end.
    int result = kSoupParseOk;
    const void* first = xml->child(root);
    if (first == nullptr) {
        PD_LOGE("soup_parse, can't find  SOUP's \"cmd\"");
        result = kSoupParseNoCmd;
    } else {
        // 4. The version code; another value keeps the code as it was.
        const char* version = xml->attr(root, "version");
        // Stored before the command is examined, so a reply to this same message already follows
        // its version, and the version stays even if the command is then refused.
        if (version != nullptr) {
            if (std::strcmp(version, "1.0") == 0) {
                session->SoupVersion.store(kSoupVersion10);
            } else if (std::strcmp(version, "1.1") == 0) {
                session->SoupVersion.store(kSoupVersion11);
            } else if (std::strcmp(version, "2.0") == 0) {
                session->SoupVersion.store(kSoupVersion20);
            } else {
                PD_LOGI("SoupProtoParse ERR:not support soup version = \"%s\"", version);
            }
        }
        Element cmd{xml, first};
        // 5. The ticket of any command.
        const char* ticket = cmd.Attr("ticket");
        // Kept under a common key besides the command's own: a VoP2P ticket is stored as both
        // "ticket" and "vop2pTicket".
        if (ticket != nullptr) {
            Add(session, "ticket", ticket);
        }
        // 6-7. The command by its name.
        const char* name = xml->name(first);
        if (name == nullptr || name[0] == '\0') {
            PD_LOGE("soup_parse , null soup cmd");
            result = kSoupParseNoName;
        } else {
            result = StoreCommand(session, cmd, name, msg, len);
        }
    }
    // 8. The tree and the copy, on every path.
    xml->free(root);
    PdFree(copy);
    return result;
}
