// discover_reply.h - the LAN discovery answer as a pure function: request
// bytes and a snapshot of the device in, the reply text out. The responder
// thread (discover.h) feeds it from its socket; tables and the fuzz target
// call it directly.
//
// Request: XML whose root's first child element is `Discover` with the
// attribute `taviid` and optionally `remote_playback` and `remote_setup`
// (their values and the root's name are not looked at).
//  - not well-formed XML (an empty request included): the error reply with
//    the cloud ID;
//  - no child element, a first child of another name, no `taviid`, or a
//    `Discover` that is a device's answer (it carries `ch` or `error_msg`):
//    no reply;
//  - `taviid` empty, or its first occurrence in the serial number ends the
//    serial number: the reply; otherwise none.
// Reply: at most kDiscoverReplySize - 1 characters (each piece appended
// within that bound); the snapshot's texts go in XML-escaped, and with
// their bounds the reply is always whole, even when every character of
// them is escaped.
#ifndef PEERDOCK_DISCOVER_REPLY_H
#define PEERDOCK_DISCOVER_REPLY_H

#include <cstddef>
#include <cstdint>

constexpr size_t kDiscoverReplySize = 1280;
// Longer datagrams are cut to this.
constexpr size_t kDiscoverRequestSize = 256;

// What the reply tells, copied from the running library.
struct DiscoverSnapshot {
    char cloud_id[64];  // "" before the first accepted login
    char serial[32];    // the device record's texts, at most 31 characters
    char hw_version[32];
    char vendor[32];
    int32_t channels;
    bool remote_playback;
    bool remote_setup;
    uint16_t udx_port;   // host order; 0 when the engine has none
    uint16_t ltcp_port;  // host order
};

// Writes the reply for len bytes of request into out (size bytes, at least
// kDiscoverReplySize) and returns its length without terminator: 0 when
// the request gets no reply, -1 for a null argument or no memory.
int DiscoverReply(const void* request, size_t len, const DiscoverSnapshot& state, char* out,
                  size_t size);

#endif  // PEERDOCK_DISCOVER_REPLY_H
