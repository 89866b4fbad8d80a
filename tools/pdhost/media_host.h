// media_host.h - the media side of a camera-side host for libpeerdock:
// scripted live streams, a talk answerer and an alarm sender, for the
// pdhost program and for tests that run the library in-process.
//
// MediaHost fills the live, talk, alarm and login callbacks of a device
// record with itself as UserCtx. It records each callback as one event
// line ("open 0 1", "close 0 1", "talk open 0", "talk data 160",
// "talk close 3", "pull 7 12 3", "alarm sent 1048576"), which a test may
// wait for.
//
// Live: each (channel, stream) may have a script, a list of frames that
// OnLiveRead hands out in order (each in layout 1 or 2 of P2PFrameInfo),
// then either again from the start or "no frame yet" for ever. A frame may
// instead carry a result to return (a failure, or a count above the
// capacity). Channels without a script cannot be opened.
//
// Talk: OnTalkOpen answers with the configured status and a fresh context
// (or none); client audio is kept; a device-audio sender thread can send
// frames to a session with the talk export.
//
// Alarms: OnAlarmPull answers with the configured result; an accepted pull
// of a type with configured media is sent by the alarm thread with the
// alarm export.
//
// Bounds: peers drive every callback, and pdhost may run for days, so
// nothing a peer makes the host keep grows without end. At most
// kKeptEvents event lines are kept (the oldest go first; the sink still
// gets every line), at most kKeptTalkBytes of client audio wait for
// TakeTalkBlocks (later blocks are counted, not kept), a closed talk
// context is made over for a later call once kClosedTalksKept closed ones
// wait (so a second close is still seen for the recent ones), and at most
// kPendingAlarms accepted pulls wait for the alarm thread (a pull beyond
// that is answered -2, failed).
//
// Recordings: the record search, replay and remote-setup callbacks go to
// the host's RecordHost (record_host.h), whose event lines join the
// host's.
//
// Threads: callbacks come from library threads; the two sender threads are
// the host's own and end with the object.
#ifndef PDHOST_MEDIA_HOST_H
#define PDHOST_MEDIA_HOST_H

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "peerdock.h"

namespace pdhost {

constexpr size_t kKeptEvents = 65536;
constexpr size_t kKeptTalkBytes = size_t{16} << 20;
constexpr size_t kClosedTalksKept = 256;
constexpr size_t kPendingAlarms = 256;

struct MediaFrame {
    int layout = 1;     // P2PFrameInfo layout 1 or 2
    uint32_t kind = 1;  // 0 audio, else video
    uint64_t time_stamp = 0;
    std::string codec;  // at most 8 characters
    uint32_t sample_rate = 0;
    uint32_t sample_width = 0;
    uint32_t channels = 0;
    float compress = 0.0f;
    std::string data;
    int32_t result = 0;  // non-zero: returned instead of the frame
};

struct MediaScript {
    std::vector<MediaFrame> frames;
    bool loop = false;
    int32_t interval_ms = 0;  // at most one frame per interval (0: as fast as asked)
};

// Frames of an access-unit list: time stamps from start_ms at fps, the
// codec name, width and height in the media words, the given layout.
std::vector<MediaFrame> VideoFrames(const std::vector<std::string>& units, const char* codec,
                                    int fps, uint32_t width, uint32_t height, uint64_t start_ms,
                                    int layout = 1);

// What the host received in OnTalkData.
struct TalkBlock {
    std::string info;  // the 72 bytes of the frame description
    std::string data;
};

class RecordHost;

class MediaHost {
  public:
    struct Exports {
        int32_t (*talk_send)(void*, const P2PFrameInfo*, const void*, int32_t);
        int32_t (*alarm_send)(void*, const P2PAlarmInfo*, const void*, int32_t);
    };

    explicit MediaHost(Exports exports);
    ~MediaHost();
    MediaHost(const MediaHost&) = delete;
    MediaHost& operator=(const MediaHost&) = delete;

    // Sets UserCtx and the login, live, talk, alarm, record and remote-setup
    // callbacks.
    void Fill(P2PDeviceRecord* record);
    // The recording side.
    RecordHost& records() { return *records_; }
    // The account OnAuth accepts.
    void SetLogin(const std::string& user, const std::string& password);
    // Also hands every event line to sink (a record file, say).
    void SetEventSink(std::function<void(const std::string&)> sink);

    // Live.
    void SetScript(int32_t channel, int32_t stream, MediaScript script);

    // Talk: the status OnTalkOpen reports and whether it returns a context.
    void SetTalkAnswer(int32_t status, bool with_context);
    // The session token of the last OnTalkOpen (null before one).
    void* LastTalkSession() const { return last_talk_session_.load(); }
    std::vector<TalkBlock> TakeTalkBlocks();
    // Client audio blocks not kept (the kept ones reached kKeptTalkBytes).
    int TalkBlocksDropped() const { return talk_dropped_.load(); }
    // Talk contexts made so far (a closed one may be made over).
    size_t TalkContexts();
    // Contexts opened and closed so far, and closes of contexts already
    // closed (never expected).
    int TalkOpens() const { return talk_opens_.load(); }
    int TalkCloses() const { return talk_closes_.load(); }
    int DoubleCloses() const { return double_closes_.load(); }
    // Sends frames to session every interval_ms on a thread of the host
    // (round and round) until StopTalkSender; results are counted.
    void StartTalkSender(void* session, std::vector<MediaFrame> frames, int32_t interval_ms);
    void StopTalkSender();
    int TalkSent() const { return talk_sent_.load(); }
    int TalkSendFailures() const { return talk_failed_.load(); }

    // Alarms: OnAlarmPull's result; media sent for accepted pulls of a type.
    void SetPullResult(int32_t result);
    void SetAlarmMedia(int32_t type, std::string data, P2PAlarmInfo info);
    // The handle of the last pull (null before one).
    void* LastPull() const { return last_pull_.load(); }

    // Events so far, and a bounded wait for an event line.
    std::vector<std::string> Events();
    int CountEvents(const std::string& prefix);
    bool WaitEvent(const std::string& prefix, int count = 1, int ms = 10000);

    // Callbacks (public for hosts that route their own record).
    static int32_t OnAuth(void* ctx, const char* usr, const char* psw);
    static void* OnLiveOpen(void* ctx, int32_t channel, int32_t stream);
    static void OnLiveClose(void* live);
    static int32_t OnLiveRead(void* live, P2PFrameInfo* info, void* buf, int32_t capacity);
    static void* OnTalkOpen(void* ctx, void* session, int32_t channel, int32_t* status);
    static void OnTalkData(void* talk, const P2PFrameInfo* info, const void* data, int32_t len);
    static void OnTalkClose(void* talk);
    static int32_t OnAlarmPull(void* ctx, void* pull, int32_t channel, int32_t ticket,
                               int32_t type);
    static int32_t OnRecSearch(void* ctx, int32_t chn_count, const uint8_t* list, int32_t types,
                               uint32_t begin, uint32_t end, int32_t reserved,
                               RecSearchResult* result);
    static void* OnRecOpen(void* ctx, int32_t chn_count, const uint8_t* list, int32_t types,
                           uint32_t begin, uint32_t end, int32_t reserved);
    static int32_t OnRemoteSetup(void* ctx, const void* request, int32_t length, char* out,
                                 int32_t size);

  private:
    struct Live;
    struct Talk;
    struct AlarmJob {
        void* pull;
        int32_t type;
    };

    void Event(const std::string& line);
    void AlarmLoop();

    Exports exports_;
    std::mutex lock_;  // everything below that is not atomic
    std::condition_variable changed_;
    std::deque<std::string> events_;  // at most kKeptEvents
    std::function<void(const std::string&)> sink_;
    std::string user_ = "admin";
    std::string password_;
    std::map<std::pair<int32_t, int32_t>, MediaScript> scripts_;
    int32_t talk_status_ = 0;
    bool talk_context_ = true;
    std::vector<TalkBlock> talk_blocks_;
    size_t talk_kept_bytes_ = 0;                // data bytes in talk_blocks_
    std::vector<std::unique_ptr<Talk>> talks_;  // every context made
    std::deque<Talk*> closed_talks_;            // closed, oldest first
    std::map<int32_t, std::pair<std::string, P2PAlarmInfo>> alarm_media_;
    int32_t pull_result_ = 0;
    std::deque<AlarmJob> alarm_jobs_;
    bool stopping_ = false;

    std::atomic<void*> last_talk_session_{nullptr};
    std::atomic<void*> last_pull_{nullptr};
    std::atomic<int> talk_opens_{0};
    std::atomic<int> talk_closes_{0};
    std::atomic<int> double_closes_{0};
    std::atomic<int> talk_dropped_{0};
    std::atomic<int> next_talk_{0};
    std::atomic<int> talk_sent_{0};
    std::atomic<int> talk_failed_{0};
    std::atomic<bool> talk_sender_run_{false};
    std::thread talk_sender_;
    std::thread alarm_thread_;
    std::unique_ptr<RecordHost> records_;
};

// Writes frame's description into info in the frame's layout.
void WriteFrameInfo(const MediaFrame& frame, P2PFrameInfo* info);

// A place in a MediaScript, paced by the script's interval: live streams
// and replays read their scripts through one (on the library's reading
// thread).
struct ScriptCursor {
    size_t next = 0;
    int64_t due_ms = 0;
    // The next frame, or null: *ended when a script that does not loop has
    // given every frame, else the next frame is not due yet.
    const MediaFrame* Next(const MediaScript& script, bool* ended);
};

// Writes the frame's description into info and as much of its data as
// capacity holds into buf: a frame larger than the room is reported whole
// and copied cut, and the library refuses it by the count.
void CopyFrame(const MediaFrame& frame, P2PFrameInfo* info, void* buf, int32_t capacity);

}  // namespace pdhost

#endif  // PDHOST_MEDIA_HOST_H
