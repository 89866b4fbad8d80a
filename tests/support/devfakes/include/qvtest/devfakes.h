// Recording fakes of what the device manager talks to: the discovery
// client, the preview windows, the operator panel, the pan/tilt requests
// and the ARP probe. Every fake is thread-safe: the manager calls them from
// its search, pan/tilt and test threads.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "common/arpprobe.h"
#include "common/discoveryclient.h"
#include "common/operatorpanel.h"
#include "common/previewcell.h"

namespace devtest {

// Waits in real time for a condition guarded by `mutex` (false on time-out).
bool WaitFor(std::mutex& mutex, std::condition_variable& cv, const std::function<bool()>& ready,
             int timeoutMs = 10000);

// The strings are copied into the fixed fields of the record, and the device id, MAC and port are
// filled in as well.
SDevSearchInfo Record(const char* cloudId, const char* ip, const char* model = "QV-SIM1");

// Plays a discovery client from a script: the test queues batches and sets addresses and a result
// code, the code under test consumes them, and the getters return copies of what was recorded. The
// copies are taken under the lock, so they stay valid while other threads go on calling.
class FakeClient : public IDiscoveryClient {
  public:
    void Init() override;
    void SetSendTimeout(int ms) override;
    int SendSearchV11() override;
    void SetRecvTimeout(int ms) override;
    // Pops the next scripted batch (given in list order: newest first).
    int RecvSearchReplies(SSearchReplyNode*& head) override;
    std::vector<LocalAddressEntry> AddressList() const override;
    int ModifyNetwork(const SModifyNetRequest& request) override;
    int ModifyNetworkSoft(const SModifyNetRequest& request) override;

    // Each batch answers one RecvSearchReplies call, in the order added. Nobody is woken by it,
    // since a collection that finds no batch returns at once instead of waiting.
    void AddBatch(std::vector<SDevSearchInfo> batch);
    void SetAddresses(std::vector<LocalAddressEntry> list);
    // Applies to both ModifyNetwork and ModifyNetworkSoft, and stays in force until set again; it
    // is 0 at first.
    void SetModifyResult(int rc) { modifyResult_ = rc; }

    int InitCalls() const { return initCalls_.load(); }
    std::vector<std::uint64_t> SendTimes() const;  // clock time of each search
    std::vector<std::uint64_t> RecvTimes() const;  // clock time of each collection
    std::vector<SModifyNetRequest> Commands() const;
    std::vector<bool> CommandSoft() const;
    // Waits until at least n batches were taken.
    bool WaitBatchesTaken(size_t n);

  private:
    mutable std::mutex mutex_;
    // Signalled only when a batch is taken; searches and network commands wake no waiter.
    std::condition_variable cv_;
    std::atomic<int> initCalls_{0};
    std::vector<std::uint64_t> sends_;
    std::vector<std::uint64_t> recvs_;
    std::deque<std::vector<SDevSearchInfo>> batches_;
    // Guarded by mutex_, like the containers around it; WaitBatchesTaken reads it.
    size_t taken_ = 0;
    std::vector<LocalAddressEntry> addresses_;
    std::vector<SModifyNetRequest> commands_;
    // Parallel to commands_: true at index i means that request i came through ModifyNetworkSoft.
    std::vector<bool> soft_;
    std::atomic<int> modifyResult_{0};
};

// Turns most calls into one line of text each, kept in call order, so a test can compare whole
// sequences. Queries such as ScreenRect and IsTestRunning leave no event and answer from fixed or
// test-set values.
class FakeCell : public IPreviewCell {
  public:
    void AudioOn() override { Add("AudioOn"); }
    void AudioOff() override { Add("AudioOff"); }
    void AddOverlayText(std::string_view text, int kind) override;
    void AddOverlayResult(std::string_view text, int code) override;
    void ClearOverlay() override { Add("ClearOverlay"); }
    void ClearOverlayList() override { Add("ClearOverlayList"); }
    // The on flag is appended last: text "A" gives "Caption:A:1" when on and "Caption:A:0" when
    // off.
    void SetRenderText(bool on, std::string_view text) override {
        Add("Caption:" + std::string(text) + (on ? ":1" : ":0"));
    }
    pl::RECT ScreenRect() override { return pl::RECT{0, 0, 960, 540}; }
    void StartSessionTimer(int id) override { Add("StartTimer:" + std::to_string(id)); }
    void KillSessionTimer(int id) override { Add("KillTimer:" + std::to_string(id)); }
    bool IsTestRunning() override { return running.load(); }
    void SetRouterAddress(std::string_view address) override;
    void GetDeviceAddress(std::string& ip, std::string& port) override;
    void SetPtzTestDone() override { Add("PtzDone"); }
    void SetManualVerdict(std::string_view kind, bool on) override {
        Add("Manual:" + std::string(kind) + (on ? ":1" : ":0"));
    }
    void StartFactoryResetThread() override { Add("FactoryReset"); }
    // Reports 1 on each call, after recording the event.
    int StartSwitchLensTask() override {
        Add("LensSwitch");
        return 1;
    }

    std::vector<std::string> Events() const;
    int Count(const std::string& event) const;
    std::string Router() const;
    bool WaitForEvent(const std::string& event, int count = 1);
    void Clear();

    // Changed only by the test: no recorded call, starting or ending a timer included, switches
    // it.
    std::atomic<bool> running{false};
    // Plain strings that GetDeviceAddress reads without the lock, so set them before another
    // thread can use the cell.
    std::string ip = "10.0.0.1";
    std::string port = "80";

  private:
    void Add(std::string event);
    mutable std::mutex mutex_;
    std::condition_variable cv_;
    std::vector<std::string> events_;
    std::string router_;
};

// Answers the operator's settings from public atomics, which a test may change while other threads
// read them, and records the texts it is given under the lock. It has no condition variable, so a
// test has to know by other means that a text was set before it reads the lists.
class FakePanel : public IOperatorPanel {
  public:
    // The window indexes a four-element array directly, so it must be 0 to 3.
    int CheckValue(int window) override { return check[static_cast<size_t>(window)].load(); }
    int PtzMode() override { return ptzMode.load(); }
    int ShowSucc() override { return showSucc.load(); }
    int ShowTestInfo() override { return showTestInfo.load(); }
    int ShowDevInfo() override { return showDevInfo.load(); }
    int VideoCompatible() override { return videoCompatible.load(); }
    int FastDisconnectMode() override { return fastDisconnect.load(); }
    void SetDeviceText(int window, const SDevSearchInfo& record) override;
    void ClearDeviceText(int window) override;
    void SetUploadCounts(const std::string& notUploaded, const std::string& failed,
                         const std::string& uploadedToday) override;
    std::vector<std::string> Texts() const;
    // "notUploaded/failed/uploadedToday", one per call.
    std::vector<std::string> UploadCounts() const;

    std::atomic<int> check[4] = {1, 1, 1, 1};
    std::atomic<int> ptzMode{0};
    std::atomic<int> showSucc{1};
    std::atomic<int> showTestInfo{1};
    std::atomic<int> showDevInfo{1};
    std::atomic<int> videoCompatible{0};
    std::atomic<int> fastDisconnect{0};

  private:
    mutable std::mutex mutex_;
    std::vector<std::string> texts_;
    std::vector<std::string> uploadCounts_;
};

// Records each request as one line, verb first and then "ip:port", and reports 0 to the caller.
// Nothing moves or takes time, so a test checks the order of requests with Calls, or waits with
// WaitForCalls for a total counted from construction.
class FakePtz : public IPtzRequests {
  public:
    int PtzSelfCheck(const std::string& ip, const std::string& port) override;
    int PtzDirectionTest(IPreviewCell& session, const std::string& ip,
                         const std::string& port) override;
    int PtzStop(const std::string& ip, const std::string& port) override;
    int PtzMoveStep(PtzMove move, const std::string& ip, const std::string& port) override;
    std::vector<std::string> Calls() const;
    bool WaitForCalls(size_t n);

  private:
    void Add(std::string call);
    mutable std::mutex mutex_;
    std::condition_variable cv_;
    std::vector<std::string> calls_;
};

// Answers from a script per address (host order); unknown addresses get
// `otherwise`. Each probe may advance a ManualClock first.
class FakeArp : public IArpProbe {
  public:
    ArpResult Probe(std::uint32_t target, std::uint32_t source) override;
    int FlushCache() override;

    // Called after the probe has been recorded, so it may look at probed to answer differently on
    // a repeated try.
    std::function<ArpResult(std::uint32_t target)> answer;
    std::function<void()> beforeProbe;
    // Filled together with sources: the same index in both gives the target and source of one
    // probe, and repeats are kept.
    std::vector<std::uint32_t> probed;
    std::vector<std::uint32_t> sources;
    int flushes = 0;
};

}  // namespace devtest
