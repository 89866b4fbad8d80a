// soup_fakes.h - a fake stream and a recording host for the SOUP tests.
//
// FakeStream records every Send and SendMsg apart, so the reply rule is
// visible. FakeHost fills a device record whose callbacks append one line
// each to a shared list (thread-safe), with results the test sets.
#ifndef PEERDOCK_TESTS_SOUP_FAKES_H
#define PEERDOCK_TESTS_SOUP_FAKES_H

#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "llist.h"
#include "peerdock.h"
#include "udx/fastudx.h"

namespace pdtest {

// Each send lands in Record, which either refuses it or stores a copy, and TakeSent hands the
// stored list over. The list has its own lock and the flags are atomics, so a test can read them
// while another thread sends.
class FakeStream final : public IUdxTcp {
  public:
    enum Kind { kBytes, kMessage };
    struct Sent {
        Kind kind;
        std::string data;
    };

    // Close shows up here alone: GetSocket turns from 7 to 0, while Record does not look at
    // broken_, so a send after Close is still stored.
    int32_t GetSocket() override { return broken_.load() ? 0 : 7; }
    int32_t Send(const void* data, int32_t len) override { return Record(kBytes, data, len); }
    int32_t SendMsg(const void* data, int32_t len) override { return Record(kMessage, data, len); }
    IUdxWaiter* GetWaiter() override { return nullptr; }
    const sockaddr_in* GetRemoteAddr() override { return nullptr; }
    void SetBufferSize(int32_t bytes) override { buffer_size.store(bytes); }
    int32_t IsTurn() override { return 0; }
    void Close() override { broken_.store(true); }
    void Admit() override { admitted.store(true); }

    std::vector<Sent> TakeSent() {
        std::lock_guard<std::mutex> guard(lock_);
        return std::exchange(sent_, {});
    }
    std::atomic<int32_t> buffer_size{0};
    // While set, every send is refused as if the stream had no room (and
    // counted).
    std::atomic<bool> refuse{false};
    std::atomic<int> refused{0};
    std::atomic<bool> admitted{false};

  private:
    int32_t Record(Kind kind, const void* data, int32_t len) {
        // The check comes before the lock and the copy, so a refused send leaves just a count and
        // nothing in sent_; its 0 tells it from the 1 of a stored send.
        if (refuse.load()) {
            refused.fetch_add(1);
            return 0;
        }
        std::lock_guard<std::mutex> guard(lock_);
        // The explicit length keeps payload bytes after a NUL, and the copy outlives the caller's
        // buffer. len must not be negative, since the cast would make it a huge size.
        sent_.push_back(
            {kind, std::string(static_cast<const char*>(data), static_cast<size_t>(len))});
        return 1;
    }
    std::atomic<bool> broken_{false};
    std::mutex lock_;
    std::vector<Sent> sent_;
};

// One host for the process: callbacks reach it through UserCtx.
struct FakeHost {
    // Guards calls and the read of settings_text in OnSettings. OnAuth reads user and password
    // without it, so set those before callbacks can run on another thread.
    std::mutex lock;
    std::vector<std::string> calls;
    std::string user = "admin";
    std::string password = "s3cret-pass";
    std::atomic<int32_t> ptz_result{0};
    std::atomic<int32_t> settings_result{0};
    std::string settings_text =
        "<SOUP version=\"1.0\"><settings><vin0 name=\"cam0\"/></settings></SOUP>";

    void Add(std::string line) {
        std::lock_guard<std::mutex> guard(lock);
        calls.push_back(std::move(line));
    }
    std::vector<std::string> TakeCalls() {
        std::lock_guard<std::mutex> guard(lock);
        return std::exchange(calls, {});
    }

    static FakeHost* Of(void* ctx) { return static_cast<FakeHost*>(ctx); }

    static int32_t OnAuth(void* ctx, const char* usr, const char* psw) {
        FakeHost* host = Of(ctx);
        bool ok = host->user == usr && host->password == psw;
        host->Add(std::string("auth ") + usr + (ok ? " ok" : " refused"));
        return ok ? 0 : -1;
    }
    static int32_t OnPtzCtrl(void* ctx, const char* chl, const char* act, const char* p1,
                             const char* p2) {
        Of(ctx)->Add(std::string("ptz ") + chl + " " + act + " " + p1 + " " + p2);
        return Of(ctx)->ptz_result.load();
    }
    static int32_t OnSettings(void* ctx, const char* name, char* out, int32_t size) {
        FakeHost* host = Of(ctx);
        // Add takes the lock itself and lets it go before the guard below; the mutex is not
        // recursive, so adding the line under the guard would deadlock.
        host->Add(std::string("settings ") + name + " " + std::to_string(size));
        std::lock_guard<std::mutex> guard(host->lock);
        // At most size - 1 bytes and a NUL are written, so a buffer of 1024 gets 1023 bytes of
        // text; the "%s" keeps percent signs in the text literal.
        std::snprintf(out, static_cast<size_t>(size), "%s", host->settings_text.c_str());
        return host->settings_result.load();
    }
    static void OnTalkClose(void* talk) {
        // talk is the FakeHost itself in these tests.
        Of(talk)->Add("talk close");
    }

    // Zero-filling leaves the callbacks that are not set below null, so the device appears without
    // them. The record points back at this host, which must outlive it.
    P2PDeviceRecord Record(int32_t max_ch = 2) {
        P2PDeviceRecord record;
        std::memset(&record, 0, sizeof(record));
        std::snprintf(record.SerialNo, sizeof(record.SerialNo), "SOUP0001");
        record.MaxCh = max_ch;
        record.UserCtx = this;
        record.OnAuth = &OnAuth;
        record.OnPtzCtrl = &OnPtzCtrl;
        record.OnSettings = &OnSettings;
        record.OnTalkClose = &OnTalkClose;
        return record;
    }
};

// The message list as key/value pairs in order.
inline std::vector<std::pair<std::string, std::string>> ListPairs(LList* list) {
    // Keys are read from the printed form and values from LListAt, both in list order. This relies
    // on one printed line per item, with the key as its first quoted text.
    std::vector<std::pair<std::string, std::string>> pairs;
    char printed[kLListPrintSize] = "";
    LListPrint(list, printed, sizeof(printed));
    std::string rest = printed;
    for (int32_t i = 0; i < LListSize(list); ++i) {
        size_t open = rest.find('"');
        size_t close = rest.find('"', open + 1);
        pairs.emplace_back(rest.substr(open + 1, close - open - 1),
                           static_cast<const char*>(LListAt(list, i)));
        rest = rest.substr(rest.find('\n') + 1);
    }
    return pairs;
}

}  // namespace pdtest

#endif  // PEERDOCK_TESTS_SOUP_FAKES_H
