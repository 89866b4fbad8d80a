// vcon_client.h - what a peer client sends and reads on virtual
// connections (vcons): the vcon commands, the record search, the replay
// description and commands, and the device's vcon data messages, replay
// frames and search replies.
//
// A vcon data message of the device is a data unit (peer_stream.h): the
// header "<SOUP version="1.1"><vcon cmd="data" id=".." length=".."/></SOUP>",
// a NUL and length bytes. On a record-server vcon the payload is a search
// reply (HTTP-style head and a "vorn" body), the replay description, or a
// replay frame: a 144-byte (video) or 148-byte (audio) bubble head and the
// frame.
//
// Plain functions over std::string; any thread.
#ifndef PDCLIENT_VCON_CLIENT_H
#define PDCLIENT_VCON_CLIENT_H

#include <cstdint>
#include <string>
#include <vector>

#include "peer_stream.h"

namespace pdclient {

// Requests. A data request carries the payload after the header and a NUL,
// as the message's last length bytes.
std::string VconCreateRequest(int32_t id, const std::string& app,
                              const std::string& version = "1.1");
std::string VconDataRequest(int32_t id, const std::string& payload,
                            const std::string& version = "1.1");
std::string VconDestroyRequest(int32_t id, const std::string& version = "1.1");

// A vcon data message: false when unit is none.
struct VconMessage {
    int32_t id = 0;
    std::string payload;
};
bool ParseVconMessage(const PeerUnit& unit, VconMessage* out);

// The record search.
struct RecSearchQuery {
    std::string usr = "admin";
    std::string pwd;
    uint32_t masks[4] = {1, 0, 0, 0};
    int32_t types = 15;
    std::string date;   // "2016-6-21"
    std::string begin;  // "8:0:0"
    std::string end;
    int32_t index = 0;
    int32_t count = 10;
};
// "<vorn ...><recsearch .../></vorn>", values escaped; masks that are 0
// are left out.
std::string RecSearchText(const RecSearchQuery& query);

struct RecSearchAnswer {
    std::string status;  // "HTTP/1.1 200 OK"
    long long content_length = -1;
    std::string body;
    std::string search;              // the recsearch element's start tag
    std::vector<std::string> items;  // the texts inside <s>..</s>
};
// False when payload is no search reply.
bool ParseRecSearchReply(const std::string& payload, RecSearchAnswer* out);

// The replay.
std::string BubbleRequest(int ch, int stream);
// A command packet: code 2 pause, 3 continue, 4 stop, others as given (10
// bytes; bytes 1-4 the big-endian length that follows, 6-9 the marker).
std::string ReplayCommand(uint8_t code);
// Open commands: code 5 with one mask (26 bytes), code 8 with four (38).
std::string ReplayOpen(uint32_t mask, int32_t types, uint32_t begin, uint32_t end);
std::string ReplayOpen4(const uint32_t masks[4], int32_t types, uint32_t begin, uint32_t end);

struct BubbleFrame {
    int head_len = 0;  // 144 video, 148 audio
    uint8_t kind = 0;
    uint8_t flag = 0;
    uint32_t kind_word = 0;
    uint32_t channel = 0;
    uint32_t extra = 0;
    uint32_t length = 0;
    uint64_t usec = 0;
    uint32_t sec = 0;
    uint32_t video_width = 0, video_channels = 0, video_rate = 0;  // offsets 24, 28, 32
    uint32_t audio_rate = 0, audio_width = 0;                      // offsets 36, 48
    std::string codec;                                             // offset 40, audio
    std::string data;
};
// False when payload is no well-formed replay frame (magic, marker, the
// two big-endian lengths and the frame length must agree).
bool ParseBubbleFrame(const std::string& payload, BubbleFrame* out);

}  // namespace pdclient

#endif  // PDCLIENT_VCON_CLIENT_H
