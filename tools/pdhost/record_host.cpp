// record_host.cpp - see record_host.h.
#include "record_host.h"

#include <time.h>

#include <algorithm>
#include <cstring>
#include <memory>

namespace pdhost {

// One open replay. It has its own copy of the script and end result, so a later SetRecording
// doesn't disturb it and OnRecRead needs no lock. The raw host pointer means the RecordHost must
// outlive every replay.
struct RecordHost::Replay {
    RecordHost* host;
    int number;
    MediaScript script;
    int32_t end_result;
    ScriptCursor cursor;
};

std::string ChannelText(const uint8_t* list, int32_t count) {
    std::string text;
    for (int32_t i = 0; i < count; ++i) {
        text += std::to_string(list[i]) + ",";
    }
    return text;
}

// event must hold a callable, as it is invoked unchecked. It runs on the threads that make the
// callbacks, without lock_ held, so it has to cope with concurrent calls.
RecordHost::RecordHost(std::function<void(const std::string&)> event) : event_(std::move(event)) {}

// The lambdas capture nothing, so they convert to plain function pointers and find the host
// through ctx. Close and read receive the pointer Open returned instead, and so are set directly.
void RecordHost::Fill(P2PDeviceRecord* record) {
    record->UserCtx = this;
    record->OnRecSearch = [](void* ctx, int32_t chn_count, const uint8_t* list, int32_t types,
                             uint32_t begin, uint32_t end, int32_t /*reserved*/,
                             RecSearchResult* result) {
        return static_cast<RecordHost*>(ctx)->Search(chn_count, list, types, begin, end, result);
    };
    record->OnRecOpen = [](void* ctx, int32_t chn_count, const uint8_t* list, int32_t types,
                           uint32_t begin, uint32_t end, int32_t /*reserved*/) {
        return static_cast<RecordHost*>(ctx)->Open(chn_count, list, types, begin, end);
    };
    record->OnRecClose = &OnRecClose;
    record->OnRecRead = &OnRecRead;
    record->OnRemoteSetup = [](void* ctx, const void* request, int32_t length, char* out,
                               int32_t size) {
        return static_cast<RecordHost*>(ctx)->Setup(request, length, out, size);
    };
}

void RecordHost::SetSearch(SearchScript script) {
    std::lock_guard<std::mutex> guard(lock_);
    search_ = std::move(script);
}

void RecordHost::SetRecording(MediaScript script, int32_t end_result) {
    std::lock_guard<std::mutex> guard(lock_);
    recording_ = std::move(script);
    end_result_ = end_result;
}

void RecordHost::FailNextOpens(int n) {
    std::lock_guard<std::mutex> guard(lock_);
    fail_opens_ = n;
}

// Echoing takes precedence over a stored answer until SetRemoteSetup switches it off.
void RecordHost::SetRemoteSetupEcho() {
    std::lock_guard<std::mutex> guard(lock_);
    setup_echo_ = true;
}

void RecordHost::SetRemoteSetup(int32_t result, std::string answer) {
    std::lock_guard<std::mutex> guard(lock_);
    setup_echo_ = false;
    setup_result_ = result;
    setup_answer_ = std::move(answer);
}

// The event goes out before lock_ is taken: the mutex isn't recursive, so a callback that calls a
// setter would otherwise deadlock.
int32_t RecordHost::Search(int32_t chn_count, const uint8_t* list, int32_t types, uint32_t begin,
                           uint32_t end, RecSearchResult* result) {
    event_("search chs=" + ChannelText(list, chn_count) + " types=" + std::to_string(types) +
           " begin=" + std::to_string(begin) + " end=" + std::to_string(end) +
           " index=" + std::to_string(result->Index) + " cap=" + std::to_string(result->Capacity));
    std::lock_guard<std::mutex> guard(lock_);
    int32_t written = 0;
    for (const RecSearchItem& item : search_.items) {
        if (written >= result->Capacity) {
            break;
        }
        result->Items[written++] = item;
    }
    // With 5 items and a capacity of 3, Count is 3 and Total 5. Forced values change only these
    // two numbers, not the items written.
    result->Count = search_.count.value_or(written);
    result->Total = search_.total.value_or(static_cast<int32_t>(search_.items.size()));
    return 0;
}

void* RecordHost::Open(int32_t chn_count, const uint8_t* list, int32_t types, uint32_t begin,
                       uint32_t end) {
    std::string line = "rec open chs=" + ChannelText(list, chn_count) +
                       " types=" + std::to_string(types) + " begin=" + std::to_string(begin) +
                       " end=" + std::to_string(end);
    // Stays null when the open is refused, which lets the event be sent after the lock is
    // released.
    std::unique_ptr<Replay> replay;
    {
        std::lock_guard<std::mutex> guard(lock_);
        if (fail_opens_ > 0) {
            --fail_opens_;
        } else {
            // Copies the script under the lock, with a fresh cursor at the first frame. The number
            // is one more than the opens accepted so far, as refused ones aren't counted.
            replay.reset(new Replay{this, opens_.load() + 1, recording_, end_result_, {}});
        }
    }
    if (replay == nullptr) {
        event_(line + " failed");
        return nullptr;
    }
    // Counted before the event, so whoever reacts to the line already sees the new total.
    opens_.fetch_add(1);
    event_(line);
    // Ownership passes to the caller as an opaque pointer, and OnRecClose takes it back.
    return replay.release();
}

// Frees the replay, so rec must not be used afterwards. The event comes first because it still
// needs the replay's number and host.
void RecordHost::OnRecClose(void* rec) {
    auto* replay = static_cast<Replay*>(rec);
    replay->host->closes_.fetch_add(1);
    replay->host->event_("rec close " + std::to_string(replay->number));
    delete replay;
}

int32_t RecordHost::OnRecRead(void* rec, P2PFrameInfo* info, void* buf, int32_t capacity) {
    auto* replay = static_cast<Replay*>(rec);
    bool ended = false;
    // The frame points into the replay's own script, so it stays valid for the copy below.
    const MediaFrame* frame = replay->cursor.Next(replay->script, &ended);
    if (frame == nullptr) {
        return ended ? replay->end_result : 0;
    }
    // Only reads that yield a frame count, not those that find none due or the script ended.
    replay->host->reads_.fetch_add(1);
    CopyFrame(*frame, info, buf, capacity);
    // The full data size is returned even when CopyFrame had to cut the data to capacity.
    return frame->result != 0 ? frame->result : static_cast<int32_t>(frame->data.size());
}

int32_t RecordHost::Setup(const void* request, int32_t length, char* out, int32_t size) {
    event_("setup " + std::to_string(length));
    std::lock_guard<std::mutex> guard(lock_);
    if (setup_echo_) {
        int32_t n = std::min(length, size);
        std::memcpy(out, request, static_cast<size_t>(n));
        return n;
    }
    if (!setup_answer_.empty()) {
        // With result 5, answer "ab" and size 4, "abab" is written and 5 returned. A negative
        // result writes nothing and is returned as it is.
        int32_t room = std::min(setup_result_, size);
        for (int32_t i = 0; i < room; ++i) {
            out[i] = setup_answer_[static_cast<size_t>(i) % setup_answer_.size()];
        }
    }
    return setup_result_;
}

}  // namespace pdhost
