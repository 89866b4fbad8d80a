// Bytes as the data of two vcons of one logged-in session without a
// server: a "spook" vcon without a service (the record server: the
// classification, the search's parse and reply with a fake host, the
// description and the replay commands) and a "RemoteSetup" vcon. Thread
// starts are recorded, not made. Every message the device sends must be a
// well-formed vcon data message of its vcon; a search reply must fit 6016
// bytes with a right Content-Length; no crash, no leak, and the host is
// never read past the items it was given.
//
// Input: one flag byte, then the data. Flag bits: 0-1 the Count the host
// reports (what it filled, 7 more than the capacity, -3, INT32_MAX); 2 the
// host has no OnRecSearch; 3-4 OnRemoteSetup's result (the request's
// length, 3840, 3841, -1).
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "../peerdock/soup_fakes.h"
#include "pd_log.h"
#include "peer_stream.h"
#include "rec_replay.h"
#include "session_worker.h"
#include "soup_session.h"
#include "vcon.h"
#include "vcon_client.h"

namespace {

int g_mode = 0;
int g_setup = 0;
int g_starts = 0;
const uint8_t* g_data = nullptr;
size_t g_size = 0;

int32_t OnRecSearch(void*, int32_t chn_count, const uint8_t* list, int32_t, uint32_t, uint32_t,
                    int32_t, RecSearchResult* result) {
    if (chn_count < 0 || chn_count > 128 || (chn_count > 0 && list == nullptr) ||
        result->Capacity < 0 || result->Capacity > 1000 || result->Items == nullptr) {
        std::abort();
    }
    int32_t filled = result->Capacity < 64 ? result->Capacity : 64;
    for (int32_t i = 0; i < filled; ++i) {
        uint8_t b = g_size > 0 ? g_data[static_cast<size_t>(i) % g_size] : 0;
        result->Items[i] = {b - 128, -b, 0xFFFFFFF0u + b, b * 1000003u, 7};
    }
    static const int32_t kCounts[4] = {0, 0, -3, INT32_MAX};
    result->Count = g_mode == 0 ? filled : g_mode == 1 ? result->Capacity + 7 : kCounts[g_mode];
    result->Total = INT32_MIN + g_mode;
    return 0;
}

int32_t OnRemoteSetup(void*, const void* req, int32_t length, char* out, int32_t size) {
    if (length < 0 || (length > 0 && req == nullptr) || size != 3840) {
        std::abort();
    }
    static const int32_t kResults[4] = {0, 3840, 3841, -1};
    int32_t n = g_setup == 0 ? (length < size ? length : size) : kResults[g_setup];
    if (n > 0 && n <= size) {
        std::memset(out, 's', static_cast<size_t>(n));
    }
    return n;
}

void* OnRecOpen(void*, int32_t, const uint8_t*, int32_t, uint32_t, uint32_t, int32_t) {
    std::abort();  // only a replay thread opens, and none is started here
}

int RecordStart(const char*) {
    ++g_starts;
    return 11;  // EAGAIN
}

void CheckSent(pdtest::FakeStream* stream) {
    for (const auto& sent : stream->TakeSent()) {
        pdclient::PeerUnit unit;
        pdclient::VconMessage message;
        if (!pdclient::ParseUnit(sent.data, &unit) || !pdclient::ParseVconMessage(unit, &message) ||
            (message.id != 1 && message.id != 2)) {
            std::abort();
        }
        if (message.id == 1 && message.payload.rfind("HTTP/1.1 200 OK\r\nContent-Type", 0) == 0) {
            pdclient::RecSearchAnswer answer;
            if (message.payload.size() >= 6016 ||
                !pdclient::ParseRecSearchReply(message.payload, &answer) ||
                answer.content_length != static_cast<long long>(answer.body.size()) ||
                answer.items.size() > 1000) {
                std::abort();
            }
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > 100000) {
        return 0;
    }
    PdLogSetThreshold(0);
    PdSetSessionWorkerHookForTest(&RecordStart);
    g_mode = data[0] & 3;
    g_setup = (data[0] >> 3) & 3;
    g_data = data + 1;
    g_size = size - 1;
    g_starts = 0;
    P2PDeviceRecord record;
    std::memset(&record, 0, sizeof(record));
    record.OnRecSearch = (data[0] & 4) != 0 ? nullptr : &OnRecSearch;
    record.OnRecOpen = &OnRecOpen;
    record.OnRemoteSetup = &OnRemoteSetup;
    pdtest::FakeStream stream;
    SoupSession* session = SoupSessionCreate(nullptr, &record, &stream);
    if (session == nullptr) {
        return 0;
    }
    session->Authed.store(1);
    session->SoupVersion.store(kSoupVersion11);
    if (vcon_create(session, 1, "spook", nullptr) != 0 ||
        vcon_create(session, 2, "RemoteSetup", nullptr) != 0) {
        std::abort();
    }
    // The payload as the receive path hands it over: exactly its bytes.
    std::string payload(reinterpret_cast<const char*>(data + 1), size - 1);
    auto len = static_cast<int32_t>(payload.size());
    DoRemoteSetup(session, 1, payload.data(), len);
    DoRemoteSetup(session, 2, payload.data(), len);
    CheckSent(&stream);
    // The same bytes as a command packet, whatever they hold.
    if (SoupVcon* vcon = VconAcquire(session, 1)) {
        do_remote_playback(vcon, data + 1, static_cast<int32_t>(size - 1));
        if (vcon->chn_count < 0 || vcon->chn_count > 128) {
            std::abort();
        }
        VconRelease(vcon);
    }
    if (g_starts > 1) {
        std::abort();  // one data block asks for one replay thread at most
    }
    DeinitSoupSession(nullptr, session);
    if (PdVconRecordsForTest() != 0) {
        std::abort();
    }
    PdSetSessionWorkerHookForTest(nullptr);
    return 0;
}
