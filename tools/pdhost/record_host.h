// record_host.h - the recording side of a camera-side host for libpeerdock:
// a scripted record search, recordings replayed from frame scripts, and a
// remote-setup answerer, for the pdhost program and for tests that run the
// library in-process.
//
// RecordHost reports each callback as one event line through the function
// it was made with: "search chs=0,2 types=3 begin=B end=E index=I cap=C",
// "rec open chs=0 types=3 begin=B end=E" (" failed" when refused),
// "rec close N" (N: the replay's number, from 1), "setup LEN".
//
// Search: OnRecSearch writes the script's items (at most the capacity,
// unless the script forces a count) and reports the script's total.
//
// Replay: each OnRecOpen that is not refused opens a replay of the current
// recording script (a MediaScript of frames, either layout): OnRecRead hands
// its frames out in order (at most one per interval when the script has
// one), then either again from the start or the end result (0: "no frame
// yet" for ever). A frame with a result returns that instead (a failure, or
// a count above the capacity, its data copied cut). Reads are counted.
//
// Remote setup: OnRemoteSetup answers either a fixed result with the
// answer bytes (repeated to fill the result, cut to the room), or echoes
// the request.
//
// Threads: callbacks come from library threads (a replay's only from its
// replay thread); the setters from any thread.
#ifndef PDHOST_RECORD_HOST_H
#define PDHOST_RECORD_HOST_H

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "media_host.h"
#include "peerdock.h"

namespace pdhost {

struct SearchScript {
    std::vector<RecSearchItem> items;
    std::optional<int32_t> count = std::nullopt;  // Count reported; none: the items written
    std::optional<int32_t> total = std::nullopt;  // Total reported; none: the number of items
};

class RecordHost {
  public:
    explicit RecordHost(std::function<void(const std::string&)> event);
    RecordHost(const RecordHost&) = delete;
    RecordHost& operator=(const RecordHost&) = delete;

    // Sets UserCtx to this host and the record, replay and remote-setup
    // callbacks (for a record without a MediaHost).
    void Fill(P2PDeviceRecord* record);

    void SetSearch(SearchScript script);
    // The recording every later open replays, and what a read returns past
    // its end when it does not loop.
    void SetRecording(MediaScript script, int32_t end_result = 0);
    // The next n opens are refused.
    void FailNextOpens(int n);
    // OnRemoteSetup: echo the request, or return result with answer bytes.
    void SetRemoteSetupEcho();
    void SetRemoteSetup(int32_t result, std::string answer);

    int Reads() const { return reads_.load(); }
    int Opens() const { return opens_.load(); }
    int Closes() const { return closes_.load(); }

    // The callbacks' work (the record's callbacks reach it through the
    // host's UserCtx, see MediaHost).
    int32_t Search(int32_t chn_count, const uint8_t* list, int32_t types, uint32_t begin,
                   uint32_t end, RecSearchResult* result);
    void* Open(int32_t chn_count, const uint8_t* list, int32_t types, uint32_t begin, uint32_t end);
    int32_t Setup(const void* request, int32_t length, char* out, int32_t size);
    static void OnRecClose(void* rec);
    static int32_t OnRecRead(void* rec, P2PFrameInfo* info, void* buf, int32_t capacity);

  private:
    struct Replay;

    std::function<void(const std::string&)> event_;
    std::mutex lock_;  // the scripts below
    SearchScript search_;
    MediaScript recording_;
    int32_t end_result_ = 0;
    int fail_opens_ = 0;
    bool setup_echo_ = false;
    int32_t setup_result_ = 0;
    std::string setup_answer_;
    std::atomic<int> reads_{0};
    std::atomic<int> opens_{0};
    std::atomic<int> closes_{0};
};

// "0,2," as the library's logs write channel lists.
std::string ChannelText(const uint8_t* list, int32_t count);

}  // namespace pdhost

#endif  // PDHOST_RECORD_HOST_H
