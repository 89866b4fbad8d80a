// media_host.cpp - see media_host.h.
#include "media_host.h"

#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>

#include "record_host.h"

namespace pdhost {

namespace {

// The monotonic clock keeps frame pacing steady when the wall clock is set; the value only has
// meaning as a difference between two calls.
int64_t NowMs() {
    struct timespec now {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

}  // namespace

// State of one opened live stream, made by OnLiveOpen and freed by OnLiveClose. It holds its own
// copy of the script, so OnLiveRead needs no lock and a later SetScript leaves a running stream as
// it was.
struct MediaHost::Live {
    MediaHost* host;
    int32_t channel;
    int32_t stream;
    MediaScript script;
    ScriptCursor cursor;
};

// One talk call. talks_ owns it and closed_talks_ only points to it, so closing a call never frees
// the memory behind its context.
struct MediaHost::Talk {
    MediaHost* host = nullptr;
    std::atomic<int> id{0};
    std::atomic<bool> closed{false};
};

std::vector<MediaFrame> VideoFrames(const std::vector<std::string>& units, const char* codec,
                                    int fps, uint32_t width, uint32_t height, uint64_t start_ms,
                                    int layout) {
    std::vector<MediaFrame> frames;
    frames.reserve(units.size());
    for (size_t i = 0; i < units.size(); ++i) {
        MediaFrame frame;
        frame.layout = layout;
        frame.kind = 1;
        // Multiplying before dividing keeps rounding from adding up: at 30 fps from 0 the stamps
        // are 0, 33, 66, 100. fps must be above 0, as it is the divisor.
        frame.time_stamp = start_ms + static_cast<uint64_t>(i) * 1000u / static_cast<uint64_t>(fps);
        frame.codec = codec;
        // Video frames reuse the audio fields: width travels as sample_width and height as
        // channels.
        frame.sample_width = width;
        frame.channels = height;
        frame.data = units[i];
        frames.push_back(std::move(frame));
    }
    return frames;
}

// Null has two meanings, told apart by ended: false when the next frame is not due yet, true when
// the script is over. The frame returned points into script, so it lasts only while the script is
// unchanged.
const MediaFrame* ScriptCursor::Next(const MediaScript& script, bool* ended) {
    *ended = false;
    if (next >= script.frames.size()) {
        // The empty test matters for looping scripts too: going back to index 0 of no frames would
        // read past the end.
        if (!script.loop || script.frames.empty()) {
            *ended = true;
            return nullptr;
        }
        next = 0;
    }
    if (script.interval_ms > 0) {
        int64_t now = NowMs();
        if (now < due_ms) {
            return nullptr;
        }
        // Small delays are caught up, long ones are not. With an interval of 40 and due_ms 1000, a
        // read at 1010 sets 1040 and keeps the rhythm; a read at 1500 sets 1500, so one more frame
        // is due at once instead of a burst of twelve.
        due_ms = std::max(due_ms + script.interval_ms, now);
    }
    return &script.frames[next++];
}

void CopyFrame(const MediaFrame& frame, P2PFrameInfo* info, void* buf, int32_t capacity) {
    WriteFrameInfo(frame, info);
    // A negative capacity counts as 0. The copy stops at capacity, while the length in info stays
    // the size of the whole frame.
    size_t copied = std::min(frame.data.size(), static_cast<size_t>(capacity < 0 ? 0 : capacity));
    std::memcpy(buf, frame.data.data(), copied);
}

void WriteFrameInfo(const MediaFrame& frame, P2PFrameInfo* info) {
    // The codec field is zero-padded to 8 bytes; a name of 8 or more characters fills it without a
    // terminating zero.
    char codec[8] = {};
    std::memcpy(codec, frame.codec.data(), std::min<size_t>(frame.codec.size(), sizeof(codec)));
    auto length = static_cast<uint32_t>(frame.data.size());
    // Layout 2 has the length before a time stamp split into two 32-bit halves: 0x100000005 goes
    // out as low 5, high 1. Any other layout value is written as layout 1.
    if (frame.layout == 2) {
        P2PFrameInfoV2& v2 = info->V2;
        v2.Layout = P2P_FRAME_LAYOUT_2;
        v2.Length = length;
        v2.TimeStampLow = static_cast<uint32_t>(frame.time_stamp);
        v2.TimeStampHigh = static_cast<uint32_t>(frame.time_stamp >> 32);
        v2.Kind = frame.kind;
        std::memcpy(v2.Codec, codec, sizeof(codec));
        v2.SampleRate = frame.sample_rate;
        v2.SampleWidth = frame.sample_width;
        v2.Channels = frame.channels;
        v2.Compress = frame.compress;
    } else {
        P2PFrameInfoV1& v1 = info->V1;
        v1.Layout = P2P_FRAME_LAYOUT_1;
        v1.Kind = frame.kind;
        v1.Length = length;
        v1.TimeStamp = frame.time_stamp;
        std::memcpy(v1.Codec, codec, sizeof(codec));
        v1.SampleRate = frame.sample_rate;
        v1.SampleWidth = frame.sample_width;
        v1.Channels = frame.channels;
        v1.Compress = frame.compress;
    }
}

MediaHost::MediaHost(Exports exports)
    : exports_(exports),
      records_(std::make_unique<RecordHost>([this](const std::string& line) { Event(line); })) {
    // Started in the body, when every member is constructed, because AlarmLoop uses the lock, the
    // condition and the job queue at once.
    alarm_thread_ = std::thread([this] { AlarmLoop(); });
}

MediaHost::~MediaHost() {
    // The sender thread uses this object and its exports, so it has to be joined before any member
    // goes away.
    StopTalkSender();
    {
        std::lock_guard<std::mutex> guard(lock_);
        // Set under the lock so that AlarmLoop cannot test its condition, miss the change and then
        // sleep through the notify.
        stopping_ = true;
    }
    changed_.notify_all();
    alarm_thread_.join();
}

void MediaHost::Fill(P2PDeviceRecord* record) {
    // The static callbacks cast this pointer back to the host, so the host must outlive the
    // library's use of the record. Fill also replaces OnAuth; a caller with its own check sets it
    // again afterwards, as main does.
    record->UserCtx = this;
    record->OnAuth = &OnAuth;
    record->OnLiveOpen = &OnLiveOpen;
    record->OnLiveClose = &OnLiveClose;
    record->OnLiveRead = &OnLiveRead;
    record->OnTalkOpen = &OnTalkOpen;
    record->OnTalkData = &OnTalkData;
    record->OnTalkClose = &OnTalkClose;
    record->OnAlarmPull = &OnAlarmPull;
    record->OnRecSearch = &OnRecSearch;
    record->OnRecOpen = &OnRecOpen;
    record->OnRecClose = &RecordHost::OnRecClose;
    record->OnRecRead = &RecordHost::OnRecRead;
    record->OnRemoteSetup = &OnRemoteSetup;
}

int32_t MediaHost::OnRecSearch(void* ctx, int32_t chn_count, const uint8_t* list, int32_t types,
                               uint32_t begin, uint32_t end, int32_t /*reserved*/,
                               RecSearchResult* result) {
    return static_cast<MediaHost*>(ctx)->records_->Search(chn_count, list, types, begin, end,
                                                          result);
}

void* MediaHost::OnRecOpen(void* ctx, int32_t chn_count, const uint8_t* list, int32_t types,
                           uint32_t begin, uint32_t end, int32_t /*reserved*/) {
    return static_cast<MediaHost*>(ctx)->records_->Open(chn_count, list, types, begin, end);
}

int32_t MediaHost::OnRemoteSetup(void* ctx, const void* request, int32_t length, char* out,
                                 int32_t size) {
    return static_cast<MediaHost*>(ctx)->records_->Setup(request, length, out, size);
}

void MediaHost::SetLogin(const std::string& user, const std::string& password) {
    std::lock_guard<std::mutex> guard(lock_);
    user_ = user;
    password_ = password;
}

void MediaHost::SetEventSink(std::function<void(const std::string&)> sink) {
    std::lock_guard<std::mutex> guard(lock_);
    sink_ = std::move(sink);
}

void MediaHost::SetScript(int32_t channel, int32_t stream, MediaScript script) {
    std::lock_guard<std::mutex> guard(lock_);
    scripts_[{channel, stream}] = std::move(script);
}

void MediaHost::SetTalkAnswer(int32_t status, bool with_context) {
    std::lock_guard<std::mutex> guard(lock_);
    talk_status_ = status;
    talk_context_ = with_context;
}

std::vector<TalkBlock> MediaHost::TakeTalkBlocks() {
    std::lock_guard<std::mutex> guard(lock_);
    // Taking the blocks also frees the whole byte budget, so talk that was being dropped is kept
    // again.
    talk_kept_bytes_ = 0;
    return std::exchange(talk_blocks_, {});
}

// Counts the contexts ever allocated, closed ones included, not the calls now open.
size_t MediaHost::TalkContexts() {
    std::lock_guard<std::mutex> guard(lock_);
    return talks_.size();
}

void MediaHost::SetPullResult(int32_t result) {
    std::lock_guard<std::mutex> guard(lock_);
    pull_result_ = result;
}

void MediaHost::SetAlarmMedia(int32_t type, std::string data, P2PAlarmInfo info) {
    std::lock_guard<std::mutex> guard(lock_);
    alarm_media_[type] = {std::move(data), info};
}

// Callers must not hold lock_, which is taken here and is not recursive. The sink runs on a copy
// after the lock is released, so it may call back into the host.
void MediaHost::Event(const std::string& line) {
    std::function<void(const std::string&)> sink;
    {
        std::lock_guard<std::mutex> guard(lock_);
        // The oldest line goes when the list is full, so counts over the kept events can also
        // fall.
        if (events_.size() >= kKeptEvents) {
            events_.pop_front();
        }
        events_.push_back(line);
        sink = sink_;
    }
    changed_.notify_all();
    if (sink) {
        sink(line);
    }
}

std::vector<std::string> MediaHost::Events() {
    std::lock_guard<std::mutex> guard(lock_);
    return {events_.begin(), events_.end()};
}

// The match is on plain text: "open 1" counts both "open 1 0" and "open 12 0". End the prefix with
// a space to match a whole number.
int MediaHost::CountEvents(const std::string& prefix) {
    std::lock_guard<std::mutex> guard(lock_);
    return static_cast<int>(std::count_if(events_.begin(), events_.end(), [&](const auto& line) {
        return line.rfind(prefix, 0) == 0;
    }));
}

// Events already kept count as well, so this returns at once when enough came before the call. It
// gives false if the time runs out first.
bool MediaHost::WaitEvent(const std::string& prefix, int count, int ms) {
    std::unique_lock<std::mutex> guard(lock_);
    return changed_.wait_for(guard, std::chrono::milliseconds(ms), [&] {
        return std::count_if(events_.begin(), events_.end(),
                             [&](const auto& line) { return line.rfind(prefix, 0) == 0; }) >= count;
    });
}

int32_t MediaHost::OnAuth(void* ctx, const char* usr, const char* psw) {
    auto* host = static_cast<MediaHost*>(ctx);
    std::lock_guard<std::mutex> guard(host->lock_);
    // An empty stored password refuses every login, so a host without SetLogin accepts nobody
    // unless its defaults say otherwise.
    bool ok = usr != nullptr && psw != nullptr && !host->password_.empty() && host->user_ == usr &&
              host->password_ == psw;
    return ok ? 0 : -1;
}

void* MediaHost::OnLiveOpen(void* ctx, int32_t channel, int32_t stream) {
    auto* host = static_cast<MediaHost*>(ctx);
    Live* live = nullptr;
    {
        std::lock_guard<std::mutex> guard(host->lock_);
        auto it = host->scripts_.find({channel, stream});
        if (it != host->scripts_.end()) {
            live = new Live{host, channel, stream, it->second, {}};
        }
    }
    // Logged after the block above has released the lock, since Event takes it again.
    host->Event("open " + std::to_string(channel) + " " + std::to_string(stream) +
                (live != nullptr ? "" : " refused"));
    return live;
}

void MediaHost::OnLiveClose(void* ctx) {
    auto* live = static_cast<Live*>(ctx);
    // The event is written first because it reads the fields of the object deleted next.
    live->host->Event("close " + std::to_string(live->channel) + " " +
                      std::to_string(live->stream));
    delete live;
}

int32_t MediaHost::OnLiveRead(void* ctx, P2PFrameInfo* info, void* buf, int32_t capacity) {
    auto* live = static_cast<Live*>(ctx);
    bool ended = false;
    const MediaFrame* frame = live->cursor.Next(live->script, &ended);
    // Not yet due and ended look the same to the library: both give 0.
    if (frame == nullptr) {
        return 0;
    }
    // A scripted result other than 0 is passed on as it is, with info and buf left untouched; this
    // is how a script plays an error.
    if (frame->result != 0) {
        return frame->result;
    }
    CopyFrame(*frame, info, buf, capacity);
    return static_cast<int32_t>(frame->data.size());
}

void* MediaHost::OnTalkOpen(void* ctx, void* session, int32_t channel, int32_t* status) {
    auto* host = static_cast<MediaHost*>(ctx);
    int32_t answer;
    bool with_context;
    {
        std::lock_guard<std::mutex> guard(host->lock_);
        answer = host->talk_status_;
        with_context = host->talk_context_;
    }
    host->last_talk_session_.store(session);
    *status = answer;
    Talk* talk = nullptr;
    int id = 0;
    if (with_context) {
        // Talk contexts live as long as their host, so a second close is
        // counted instead of touching freed memory; a peer that calls and
        // hangs up for ever gets closed ones made over, the oldest first.
        id = host->next_talk_.fetch_add(1) + 1;
        std::lock_guard<std::mutex> guard(host->lock_);
        // Reuse starts only when more than kClosedTalksKept contexts are closed, so a late second
        // close of a recent call still finds its own context marked closed.
        if (host->closed_talks_.size() > kClosedTalksKept) {
            talk = host->closed_talks_.front();
            host->closed_talks_.pop_front();
        } else {
            host->talks_.push_back(std::make_unique<Talk>());
            talk = host->talks_.back().get();
            talk->host = host;
        }
        talk->id.store(id);
        talk->closed.store(false);
        host->talk_opens_.fetch_add(1);
    }
    host->Event("talk open " + std::to_string(channel) + " status " + std::to_string(answer) +
                (talk != nullptr ? " ctx " + std::to_string(id) : " no ctx"));
    return talk;
}

void MediaHost::OnTalkData(void* ctx, const P2PFrameInfo* info, const void* data, int32_t len) {
    auto* talk = static_cast<Talk*>(ctx);
    TalkBlock block;
    block.info.assign(reinterpret_cast<const char*>(info), 72);
    block.data.assign(static_cast<const char*>(data), static_cast<size_t>(len));
    {
        // Kept for TakeTalkBlocks, within a bound: a peer may talk for ever.
        std::lock_guard<std::mutex> guard(talk->host->lock_);
        MediaHost* host = talk->host;
        // The kept total never exceeds the bound, so this subtraction cannot wrap. With a bound of
        // 1000 and 900 kept, a block of 100 fits and one of 101 is dropped and counted.
        if (block.data.size() <= kKeptTalkBytes - host->talk_kept_bytes_) {
            host->talk_kept_bytes_ += block.data.size();
            host->talk_blocks_.push_back(std::move(block));
        } else {
            host->talk_dropped_.fetch_add(1);
        }
    }
    talk->host->Event("talk data " + std::to_string(len));
}

void MediaHost::OnTalkClose(void* ctx) {
    auto* talk = static_cast<Talk*>(ctx);
    MediaHost* host = talk->host;
    // Read before the context is queued as closed, because a new call may then take it over and
    // change the id.
    int id = talk->id.load();
    // The exchange lets just one close win. Queuing a context twice would later hand it to two
    // calls at once.
    if (talk->closed.exchange(true)) {
        host->double_closes_.fetch_add(1);
    } else {
        host->talk_closes_.fetch_add(1);
        std::lock_guard<std::mutex> guard(host->lock_);
        host->closed_talks_.push_back(talk);
    }
    host->Event("talk close " + std::to_string(id));
}

int32_t MediaHost::OnAlarmPull(void* ctx, void* pull, int32_t channel, int32_t ticket,
                               int32_t type) {
    auto* host = static_cast<MediaHost*>(ctx);
    int32_t result;
    {
        std::lock_guard<std::mutex> guard(host->lock_);
        result = host->pull_result_;
        // Only an accepted pull with media for its type becomes a job. A type without media still
        // returns 0, but nothing is sent for it.
        if (result == 0 && host->alarm_media_.count(type) != 0) {
            // A peer may pull faster than the media goes out.
            if (host->alarm_jobs_.size() < kPendingAlarms) {
                // The pull handle is used later on the alarm thread, after this callback has
                // returned.
                host->alarm_jobs_.push_back({pull, type});
            } else {
                result = -2;
            }
        }
    }
    host->last_pull_.store(pull);
    host->changed_.notify_all();
    host->Event("pull " + std::to_string(channel) + " " + std::to_string(ticket) + " " +
                std::to_string(type));
    return result;
}

void MediaHost::AlarmLoop() {
    std::unique_lock<std::mutex> guard(lock_);
    for (;;) {
        changed_.wait(guard, [this] { return stopping_ || !alarm_jobs_.empty(); });
        // Stopping comes before pending work: jobs still queued are dropped, and only a send
        // already under way is finished.
        if (stopping_) {
            return;
        }
        AlarmJob job = alarm_jobs_.front();
        alarm_jobs_.pop_front();
        // Copied under the lock, so SetAlarmMedia may replace the entry while the old bytes are
        // being sent.
        auto media = alarm_media_[job.type];
        // The send may take long and callbacks need the lock meanwhile; Event below takes it as
        // well.
        guard.unlock();
        int32_t result = exports_.alarm_send(job.pull, &media.second, media.first.data(),
                                             static_cast<int32_t>(media.first.size()));
        Event("alarm sent " + std::to_string(result));
        guard.lock();
    }
}

void MediaHost::StartTalkSender(void* session, std::vector<MediaFrame> frames,
                                int32_t interval_ms) {
    // Joins an earlier sender first: assigning to a std::thread that is still joinable ends the
    // program.
    StopTalkSender();
    talk_sender_run_.store(true);
    talk_sender_ = std::thread([this, session, frames = std::move(frames), interval_ms] {
        size_t next = 0;
        while (talk_sender_run_.load() && !frames.empty()) {
            // The index wraps round: three frames go out as 0, 1, 2, 0 and so on until stopped.
            const MediaFrame& frame = frames[next++ % frames.size()];
            P2PFrameInfo info{};
            WriteFrameInfo(frame, &info);
            int32_t sent = exports_.talk_send(session, &info, frame.data.data(),
                                              static_cast<int32_t>(frame.data.size()));
            (sent >= 0 ? talk_sent_ : talk_failed_).fetch_add(1);
            std::this_thread::sleep_for(std::chrono::milliseconds(interval_ms));
        }
    });
}

// May wait for a send in progress and one full interval, as the flag is read once a round. Calling
// it with no sender running does nothing, but it must not be called from the sender thread, which
// would join itself.
void MediaHost::StopTalkSender() {
    talk_sender_run_.store(false);
    if (talk_sender_.joinable()) {
        talk_sender_.join();
    }
}

}  // namespace pdhost
