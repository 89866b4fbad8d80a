// soup_msg.h - SOUP messages: the envelope, the flattening of a command into
// the session's message list, the dispatch to the command handlers, and the
// reply rule.
//
// A message is a SOUP text: "<SOUP" at byte 0, root element SOUP with an
// optional version ("1.0", "1.1", "2.0"), the command as the root's first
// child, its parameters as attributes. vcon and VoP2P data messages carry a
// binary payload as the message's last `length` bytes, after the XML text.
//
// Called on the session's receive path (one message at a time per session);
// see soup_session.h. Every function is bounded by the message length it is
// given and never reads the payload as text.
#ifndef PEERDOCK_SOUP_MSG_H
#define PEERDOCK_SOUP_MSG_H

#include <cstdint>
#include <cstdlib>

struct SoupSession;
class SoupText;

// A decimal number as the peer wrote it, clamped to int32 (text that is no
// number reads 0).
inline int32_t SoupToInt32(const char* text) {
    long long value = std::strtoll(text, nullptr, 10);
    if (value > INT32_MAX) {
        return INT32_MAX;
    }
    if (value < INT32_MIN) {
        return INT32_MIN;
    }
    return static_cast<int32_t>(value);
}

// Results of soup_parse.
enum SoupParseResult : int {
    kSoupParseOk = 0,           // SoupFilter may run
    kSoupParseHead = -1,        // no "<SOUP" head, or no memory
    kSoupParseNoCmd = -2,       // no command element
    kSoupParseNoName = -3,      // a command element without a name
    kSoupParseMissingAttr = -4  // a known command without its required attributes
};

// Checks the envelope of the len bytes at msg and stores the command's keys
// in session->MsgList (and the payload pointers in the session). The caller
// empties the list afterwards whatever the result.
int soup_parse(SoupSession* session, const char* msg, int32_t len);

// Sub-parsers of soup_parse: 0, or -4 with their error line.
int SoupParseVcon(SoupSession* session, const void* element, const char* msg, int32_t len);
int SoupParseVoP2P(SoupSession* session, const void* element, const char* msg, int32_t len);
int SoupParseAlarmMsg(SoupSession* session, const void* element);

// Runs the handler that the message list's "soupcmd" names: 0, or -1 when
// the list has no "soupcmd".
int SoupFilter(SoupSession* session);

// Sends a reply text (len bytes, no NUL), or a data message's header, NUL
// and payload, by the session's version at that moment: stream bytes for
// 1.0 and 1.1, one stream message otherwise. The result is the send's; a
// session that begins to end makes it give up.
bool SoupReply(SoupSession* session, const char* text, int32_t len);
// The same for a built reply; false, and nothing sent, when the text could
// not be built whole (memory ran out).
bool SoupReply(SoupSession* session, const SoupText& text);
// Sends as stream bytes whatever the version (live frames and the reply to
// a live start); gives up the same way.
bool SoupSendBytes(SoupSession* session, const void* data, int32_t len);

#endif  // PEERDOCK_SOUP_MSG_H
