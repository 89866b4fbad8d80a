// rec_search.h - the record server of a "spook" vcon without a service:
// how its data is told apart, and the record search (request, the host's
// OnRecSearch, the HTTP-style reply). The replay is rec_replay.h.
//
// Promises:
//  1. Classification and parsing read only the data's length of bytes; the
//     data may hold NULs and has no terminator. A search request is cut at
//     kRecSearchPackMax bytes.
//  2. A request that is not a well-formed search (no "<recsearch", an XML
//     error, a root without a child, a negative session_count) is answered
//     with nothing. The host is asked for at most kRecSearchMaxItems items;
//     its count is clamped to what it was given before any item is read.
//  3. The reply is at most kSearchReplyMax - 1 bytes and never cut inside a
//     line: item lines are added whole while the body stays within
//     kSearchBodyMax - 1 bytes (and the lines within kSearchItemsMax - 1),
//     the rest of the body is always written, session_count says how many
//     item lines were sent (so the peer's next page starts right) and
//     Content-Length counts the body's bytes.
//  4. Echoed texts (usr, pwd, date, begin, end) are XML-escaped; the user
//     and the password never reach the log (a request that is logged as
//     bad has its usr and pwd values masked).
//  5. Times are read as UTC; a date and time that give a time outside
//     0..4294967295 read -1 (as an unsigned word, 4294967295).
//
// Runs on the session's receive path (OnRecSearch is called there).
#ifndef PEERDOCK_REC_SEARCH_H
#define PEERDOCK_REC_SEARCH_H

#include <cstddef>
#include <cstdint>

#include "peerdock.h"

class SoupText;
struct SoupVcon;

constexpr size_t kRecSearchPackMax = 1023;
constexpr int32_t kRecSearchMaxItems = 1000;
constexpr size_t kSearchItemsMax = 5000;
constexpr size_t kSearchBodyMax = 5300;
constexpr size_t kSearchReplyMax = 6016;
constexpr size_t kSearchHeadRoom = 128;

enum VconDataKind { kVconDataNone, kVconDataSearch, kVconDataBubble, kVconDataCommand };

// What the len bytes at data are; *code gets a replay command's code.
VconDataKind ClassifyVconData(const void* data, int32_t len, int32_t* code);

struct RecSearchRequest {
    char user[32];
    char password[32];
    uint32_t masks[4];
    int32_t types;
    char date[32];
    char begin[32];
    char end[32];
    int32_t reserved;
    int32_t session_index;
    int32_t session_count;
};

// 0, or -1 (logged) when the request is no search.
int parse_remote_search_pack(const void* data, size_t len, RecSearchRequest* out);

// The channels of mask_count masks (bit b of mask i is channel 32 x i + b)
// into list (room for 256): 0, or -1 when an argument is missing or the
// masks name more than 256 channels.
int make_channels_array(const uint32_t* masks, size_t mask_count, int32_t* count, uint8_t* list);

// "%d-%d-%d" and "%d:%d:%d" (missing numbers 0) as a UTC time: seconds
// since 1970, or -1.
int64_t make_search_time(const char* date, const char* time);

// The whole reply for the host's items (count already clamped) into out:
// the number of item lines it carries, or -1 when memory ran out.
int32_t build_search_response(const RecSearchRequest& request, const RecSearchItem* items,
                              int32_t count, int32_t total, SoupText* out);

// Answers one search on vcon (see above).
void do_remote_search(SoupVcon* vcon, const void* data, int32_t len);

// Log texts: "%u," per channel (cut to size), and a UTC time range.
char* chn_array_to_str(const uint8_t* list, int32_t count, char* out, size_t size);
char* time_to_str(uint32_t begin, uint32_t end, char* out, size_t size);

#endif  // PEERDOCK_REC_SEARCH_H
