// rec_search.cpp - see rec_search.h.
#include "rec_search.h"

#include <time.h>

#include <climits>
#include <cstdio>
#include <cstring>

#include "pd_alloc.h"
#include "pd_log.h"
#include "pd_xml.h"
#include "soup_msg.h"
#include "soup_session.h"
#include "soup_text.h"
#include "vcon.h"

namespace {

// Searches by length, because the data may hold NULs and has no terminator for strstr to stop at.
bool Contains(const void* data, size_t len, const char* text) {
    return memmem(data, len, text, std::strlen(text)) != nullptr;
}

// A null value leaves out untouched, which reads as empty because the caller zeroed it. Longer
// values are cut: a 32-byte field keeps 31 characters and the terminator.
void CopyText(const char* value, char* out, size_t size) {
    if (value == nullptr) {
        return;
    }
    size_t n = strnlen(value, size - 1);
    std::memcpy(out, value, n);
    out[n] = '\0';
}

// Too large a number becomes all 32 bits instead of wrapping: 4294967296 selects every channel of
// the mask, where a plain cast would give 0.
uint32_t ToMask(const char* value) {
    uint64_t mask = SoupParseUInt64(value);
    return mask > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(mask);
}

// Up to three numbers separated by sep, as sscanf "%d<sep>%d<sep>%d"
// reads them: blanks before a number skipped, reading stops at the first
// mismatch, missing numbers stay 0. Each is clamped to +-10^9, which keeps
// the calendar arithmetic below free of overflow.
void ReadNumbers(const char* text, char sep, int64_t out[3]) {
    out[0] = out[1] = out[2] = 0;
    const char* p = text;
    for (int i = 0; i < 3; ++i) {
        if (i > 0) {
            // The separator must follow the digits directly: "2015 -9" yields 2015, 0, 0. Blanks
            // are skipped only in front of a number.
            if (*p != sep) {
                return;
            }
            ++p;
        }
        while (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n' || *p == '\v' || *p == '\f') {
            ++p;
        }
        bool negative = *p == '-';
        if (*p == '-' || *p == '+') {
            ++p;
        }
        if (*p < '0' || *p > '9') {
            return;
        }
        int64_t value = 0;
        for (; *p >= '0' && *p <= '9'; ++p) {
            // Stops growing at ten digits, at most 9999999999, which fits easily in 64 bits.
            // Further digits are still consumed, so the separator after them is found.
            if (value < 1000000000) {
                value = value * 10 + (*p - '0');
            }
        }
        if (value > 1000000000) {
            value = 1000000000;
        }
        out[i] = negative ? -value : value;
    }
}

// Writes nothing for a zero mask: masks 5, 0, 1, 0 give channels="5" channelsext2="1". The names
// match those read by parse_remote_search_pack.
void ChannelAttributes(const uint32_t masks[4], SoupText* out) {
    for (int i = 0; i < 4; ++i) {
        if (masks[i] == 0) {
            continue;
        }
        if (i == 0) {
            out->Lit("channels=\"").UInt(masks[0]).Lit("\"");
        } else {
            out->Lit(" channelsext").Int(i).Lit("=\"").UInt(masks[i]).Lit("\"");
        }
    }
}

// Used twice for each reply: once to measure the head, once with the final number of lines. That
// number goes out as session_count, and the requester's own fields are echoed around it.
void BodyHead(const RecSearchRequest& request, const SoupText& channels, int32_t lines,
              int32_t total, SoupText* out) {
    out->Lit("<vorn ver=\"\" squ=\"0\" dir=\"1\" errno=\"0\">\r\n\t<recsearch errno=\"0\" usr=\"")
        .Esc(request.user)
        .Lit("\" pwd=\"")
        .Esc(request.password)
        .Lit("\" ")
        .Bytes(channels.data(), channels.size())
        .Lit(" types=\"")
        .Int(request.types)
        .Lit("\" date=\"")
        .Esc(request.date)
        .Lit("\" begin=\"")
        .Esc(request.begin)
        .Lit("\" end=\"")
        .Esc(request.end)
        .Lit("\" session_index=\"")
        .Int(request.session_index)
        .Lit("\" session_count=\"")
        .Int(lines)
        .Lit("\" session_total=\"")
        .Int(total)
        .Lit("\">\r\n");
}

// Kept apart so that its size can be reserved before any item line is added.
constexpr char kBodyTail[] = "\t</recsearch>\r\n</vorn>\r\n";

}  // namespace

// The text forms are tested before the command byte, so data that contains a whole search counts
// as a search whatever its sixth byte is. *code is written only for a command; otherwise the
// caller's value stays.
VconDataKind ClassifyVconData(const void* data, int32_t len, int32_t* code) {
    if (data == nullptr || len < 10) {
        return kVconDataNone;
    }
    auto size = static_cast<size_t>(len);
    // Both ends must be present, so a search cut off before its closing tag is not taken for one.
    if (Contains(data, size, "<recsearch") && Contains(data, size, "</vorn>")) {
        return kVconDataSearch;
    }
    if (Contains(data, size, "GET /bubble/live")) {
        PD_LOGT("GET bubble!!");
        return kVconDataBubble;
    }
    const auto* bytes = static_cast<const uint8_t*>(data);
    switch (bytes[5]) {
        case 1:
        case 2:
        case 3:
        case 4:
        case 5:
        case 7:
        case 8:
            // The same lead byte as in the bubble head that fill_bubble_hdr writes. A valid code
            // without it is not a command.
            if (bytes[0] == 0xAB) {
                *code = bytes[5];
                return kVconDataCommand;
            }
            break;
        default:
            break;
    }
    return kVconDataNone;
}

int parse_remote_search_pack(const void* data, size_t len, RecSearchRequest* out) {
    if (data == nullptr || out == nullptr) {
        PD_LOGE("parse_remote_search_pack err: invalid arg!");
        return -1;
    }
    // Attributes that are absent from the request then read as empty text or 0, with no further
    // checks below.
    std::memset(out, 0, sizeof(*out));
    // One byte more than the longest request, for the terminator that strstr and the parser input
    // need.
    char text[kRecSearchPackMax + 1];
    size_t n = len < kRecSearchPackMax ? len : kRecSearchPackMax;
    std::memcpy(text, data, n);
    text[n] = '\0';
    // This search ends at the first NUL, while ClassifyVconData looks through the full length.
    // Data with a NUL before the tag is therefore classified as a search but refused here.
    if (std::strstr(text, "<recsearch") == nullptr) {
        // The account stays out of the log, the user as well as the password.
        PdLogMaskAttr(text, "usr");
        PdLogMaskAttr(text, "pwd");
        PD_LOGE("parse_remote_search_pack err: invalid_pack:%s", text);
        return -1;
    }
    const PdXmlParser* xml = PdXmlActiveParser();
    // Without an active parser root stays null, and the request is refused like one that cannot be
    // parsed.
    void* root = xml != nullptr ? xml->parse(text, std::strlen(text)) : nullptr;
    if (root == nullptr) {
        return -1;
    }
    const char* error = xml->error(root);
    const void* search = xml->child(root);
    // The attributes come from the root's child, so a root alone is not enough. From here on each
    // way out has to free the tree.
    if ((error != nullptr && error[0] != '\0') || search == nullptr) {
        xml->free(root);
        return -1;
    }
    auto attr = [&](const char* name) { return xml->attr(search, name); };
    CopyText(attr("usr"), out->user, sizeof(out->user));
    CopyText(attr("pwd"), out->password, sizeof(out->password));
    static const char* const kMasks[4] = {"channels", "channelsext1", "channelsext2",
                                          "channelsext3"};
    for (int i = 0; i < 4; ++i) {
        if (const char* value = attr(kMasks[i])) {
            out->masks[i] = ToMask(value);
        }
    }
    if (const char* value = attr("types")) {
        out->types = SoupParseInt32(value);
    }
    CopyText(attr("date"), out->date, sizeof(out->date));
    CopyText(attr("begin"), out->begin, sizeof(out->begin));
    CopyText(attr("end"), out->end, sizeof(out->end));
    if (const char* value = attr("session_index")) {
        out->session_index = SoupParseInt32(value);
    }
    if (const char* value = attr("session_count")) {
        out->session_count = SoupParseInt32(value);
    }
    // All texts have been copied and all numbers converted by now, so nothing in out points into
    // the tree.
    xml->free(root);
    return 0;
}

// Lists the channels in ascending order: masks 5 and 1 give 0, 2 and 32. On failure *count is left
// alone, so callers set it to 0 beforehand.
int make_channels_array(const uint32_t* masks, size_t mask_count, int32_t* count, uint8_t* list) {
    if (masks == nullptr || count == nullptr || list == nullptr) {
        PD_LOGE("make_channels_array err:invalied args");
        return -1;
    }
    // Limits the bits the masks could name, not the bits set: with 256 channels, eight masks pass
    // and nine are refused even if they are all zero. This also keeps each channel number within a
    // uint8_t.
    if (32 * mask_count > static_cast<size_t>(kVconMaxChannels)) {
        PD_LOGE("make_channels_array err:only support %lu chnCnt, but %lu chnCnt",
                static_cast<unsigned long>(kVconMaxChannels),
                static_cast<unsigned long>(32 * mask_count));
        return -1;
    }
    int32_t n = 0;
    for (size_t i = 0; i < mask_count; ++i) {
        for (unsigned bit = 0; bit < 32; ++bit) {
            if ((masks[i] >> bit & 1u) != 0) {
                list[n++] = static_cast<uint8_t>(32 * i + bit);
            }
        }
    }
    *count = n;
    return 0;
}

int64_t make_search_time(const char* date, const char* time) {
    if (date == nullptr || time == nullptr) {
        PD_LOGE("make search time err:invalid args");
        return -1;
    }
    int64_t ymd[3];
    int64_t hms[3];
    ReadNumbers(date, '-', ymd);
    ReadNumbers(time, ':', hms);
    struct tm tm {};
    // The clamp in ReadNumbers keeps this subtraction and the cast within an int.
    tm.tm_year = static_cast<int>(ymd[0] - 1900);
    tm.tm_mon = static_cast<int>(ymd[1] - 1);
    tm.tm_mday = static_cast<int>(ymd[2]);
    tm.tm_hour = static_cast<int>(hms[0]);
    tm.tm_min = static_cast<int>(hms[1]);
    tm.tm_sec = static_cast<int>(hms[2]);
    // timegm puts any numbers in range (month 13 is next January); only a
    // result that no unsigned 32-bit time can carry is refused.
    time_t seconds = timegm(&tm);
    // "1970-1-2" with "1:0:5" gives 86400 + 3605 = 90005. An empty date means year 0, which is far
    // before 1970 and so gives -1.
    if (seconds < 0 || static_cast<int64_t>(seconds) > static_cast<int64_t>(UINT32_MAX)) {
        return -1;
    }
    return static_cast<int64_t>(seconds);
}

// Works in two passes, because the head states the number of lines but also takes space from them:
// measure the head, collect the lines that fit, then write the head again with the real number.
int32_t build_search_response(const RecSearchRequest& request, const RecSearchItem* items,
                              int32_t count, int32_t total, SoupText* out) {
    SoupText channels;
    ChannelAttributes(request.masks, &channels);
    // The head is longest with the most lines; fewer lines only shorten it.
    SoupText body;
    BodyHead(request, channels, count, total, &body);
    const size_t tail = sizeof(kBodyTail) - 1;
    size_t budget = kSearchBodyMax - 1;
    // A head and tail of 400 bytes leave 5299 - 400 = 4899 for the lines. The comparison comes
    // first because the unsigned subtraction would wrap if they were longer than the limit.
    budget = body.size() + tail < budget ? budget - body.size() - tail : 0;
    // Takes effect when head and tail are under 300 bytes: with 200, the 5099 left are cut to
    // 4999.
    if (budget > kSearchItemsMax - 1) {
        budget = kSearchItemsMax - 1;
    }
    SoupText lines;
    int32_t sent = 0;
    for (int32_t i = 0; i < count; ++i) {
        char line[128];
        // The peer's record number wraps as a 32-bit word would.
        auto number = static_cast<int32_t>(static_cast<uint32_t>(request.session_index) +
                                           static_cast<uint32_t>(i));
        // Numbers go on from the requested index: with session_index 20 the first line is 20. Even
        // the widest values stay well below the 128 bytes of line.
        int n = std::snprintf(line, sizeof(line), "\t\t<s>0|%d|%d|%d|%lu|%lu</s>\r\n", number,
                              items[i].Channel, items[i].Type,
                              static_cast<unsigned long>(items[i].Begin),
                              static_cast<unsigned long>(items[i].End));
        // Stops at the first line that does not fit instead of trying shorter ones, so the lines
        // sent are an unbroken run from the start of items.
        if (n <= 0 || lines.size() + static_cast<size_t>(n) > budget) {
            break;
        }
        lines.Bytes(line, static_cast<size_t>(n));
        ++sent;
    }
    body.Clear();
    BodyHead(request, channels, sent, total, &body);
    body.Bytes(lines.data(), lines.size()).Lit(kBodyTail);
    out->Clear();
    out->Lit("HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nConnection: close\r\nContent-Length: ")
        .UInt(body.size())
        .Lit("\r\n\r\n")
        .Bytes(body.data(), body.size());
    // One check at the end covers all the appends above; a failure in any of the four texts
    // discards the reply.
    if (!channels.ok() || !body.ok() || !lines.ok() || !out->ok()) {
        return -1;
    }
    return sent;
}

void do_remote_search(SoupVcon* vcon, const void* data, int32_t len) {
    if (vcon == nullptr) {
        PD_LOGE("do_remote_search err: nil vcon session");
        return;
    }
    SoupSession* session = vcon->session;
    if (session == nullptr) {
        PD_LOGE("do_remote_search err: nil soup session");
        return;
    }
    RecSearchRequest request;
    if (parse_remote_search_pack(data, static_cast<size_t>(len < 0 ? 0 : len), &request) != 0) {
        return;
    }
    // Refused before the clamp below, which limits only from above and would let a negative
    // capacity through to the host.
    if (request.session_count < 0) {
        PD_LOGE("do_remote_search err: bad session_count:%d", request.session_count);
        return;
    }
    int32_t capacity =
        request.session_count < kRecSearchMaxItems ? request.session_count : kRecSearchMaxItems;
    uint8_t list[kVconMaxChannels];
    int32_t channels = 0;
    make_channels_array(request.masks, 4, &channels, list);
    VconSetChannels(vcon, list, channels);
    // A time that cannot be used becomes 4294967295 through the cast. As an end it leaves the
    // range open; as a begin it puts the start at the last possible second.
    auto begin = static_cast<uint32_t>(make_search_time(request.date, request.begin));
    auto end = static_cast<uint32_t>(make_search_time(request.date, request.end));

    RecSearchItem* items = nullptr;
    int32_t count = 0;
    int32_t total = 0;
    const P2PDeviceRecord* device = session->Device;
    if (device != nullptr && device->OnRecSearch != nullptr) {
        // One item at least, so a host that writes the first item of an
        // empty array writes into memory of its own.
        items = static_cast<RecSearchItem*>(
            PdCalloc(static_cast<size_t>(capacity > 0 ? capacity : 1), sizeof(RecSearchItem)));
        if (items == nullptr) {
            PD_LOGE("do_remote_search err: no mem for records!");
            return;
        }
        RecSearchResult result{request.session_index, capacity, 0, 0, items};
        if (PdLogOn(PD_LOG_TRACE)) {
            char chn[512];
            PD_LOGT("FetchRecList: \"ch[%s] [%s %s---%s] --> GMT[%lu---%lu]\"",
                    chn_array_to_str(list, channels, chn, sizeof(chn)), request.date, request.begin,
                    request.end, static_cast<unsigned long>(begin),
                    static_cast<unsigned long>(end));
        }
        device->OnRecSearch(device->UserCtx, channels, list, request.types, begin, end, 0, &result);
        // The host's count is limited to the array it was given, since the reply reads that many
        // items. total is passed on as it is.
        count = result.Count < 0 ? 0 : result.Count > capacity ? capacity : result.Count;
        total = result.Total;
    }
    // Without a search callback items is null and count 0, so the peer still gets a well-formed
    // reply with no lines.
    SoupText reply;
    int32_t lines = build_search_response(request, items, count, total, &reply);
    PdFree(items);
    // Also guards the copy below, as buf has exactly kSearchReplyMax bytes behind the head room.
    if (lines < 0 || reply.size() >= kSearchReplyMax) {
        PD_LOGE("do_remote_search err: no mem for reply");
        return;
    }
    char buf[kSearchHeadRoom + kSearchReplyMax];
    std::memcpy(buf + kSearchHeadRoom, reply.data(), reply.size());
    size_t header = fill_soup_vcon_hdr(vcon, buf + kSearchHeadRoom, reply.size(), kSearchHeadRoom);
    if (header != 0 && session->Running.load() != 0) {
        // The header was written directly in front of the reply, so one pointer and the summed
        // length cover both.
        SoupReply(session, buf + kSearchHeadRoom - header,
                  static_cast<int32_t>(header + reply.size()));
    }
}

char* chn_array_to_str(const uint8_t* list, int32_t count, char* out, size_t size) {
    if (size == 0) {
        return out;
    }
    out[0] = '\0';
    size_t used = 0;
    for (int32_t i = 0; i < count; ++i) {
        int n = std::snprintf(out + used, size - used, "%u,", static_cast<unsigned>(list[i]));
        // An entry that does not fit ends the list, but its cut beginning stays: channels 1 and 12
        // in 4 bytes give "1,1". The text is terminated either way.
        if (n < 0 || static_cast<size_t>(n) >= size - used) {
            break;
        }
        used += static_cast<size_t>(n);
    }
    return out;
}

char* time_to_str(uint32_t begin, uint32_t end, char* out, size_t size) {
    time_t b = begin;
    time_t e = end;
    struct tm tb {};
    struct tm te {};
    // The _r form fills the caller's own structs, so the receive path and the replay thread can
    // both format times at once.
    gmtime_r(&b, &tb);
    gmtime_r(&e, &te);
    // Begin 0 and end 90005 give "1970-01-01 00:00:00---1970-01-02 01:00:05". That is 41
    // characters, so the 48-byte buffer in replay_sync holds it.
    std::snprintf(out, size, "%d-%02d-%02d %02d:%02d:%02d---%d-%02d-%02d %02d:%02d:%02d",
                  tb.tm_year + 1900, tb.tm_mon + 1, tb.tm_mday, tb.tm_hour, tb.tm_min, tb.tm_sec,
                  te.tm_year + 1900, te.tm_mon + 1, te.tm_mday, te.tm_hour, te.tm_min, te.tm_sec);
    return out;
}
