// Recording fakes of the device manager's peers (see qvtest/devfakes.h).
#include "qvtest/devfakes.h"

#include <algorithm>
#include <cstring>

#include "pl/time.h"

namespace devtest {

// The predicate is run with the mutex held, and once before any sleep, so a condition that already
// holds returns at once and an earlier notification is not missed. It must not lock the same mutex
// again, which is why callers here read the fields directly instead of using the locking getters.
bool WaitFor(std::mutex& mutex, std::condition_variable& cv, const std::function<bool()>& ready,
             int timeoutMs) {
    std::unique_lock<std::mutex> lock(mutex);
    return cv.wait_for(lock, std::chrono::milliseconds(timeoutMs), ready);
}

// Starts from a zeroed record, so fields not set here stay empty. The device id is derived from
// the cloud id: "C1" gives "ID-C1". MAC and HTTP port are the same in each record, so a test that
// tells devices apart by MAC has to set its own.
SDevSearchInfo Record(const char* cloudId, const char* ip, const char* model) {
    SDevSearchInfo r{};
    CopySearchField(r.szCloudId, cloudId);
    CopySearchField(r.szIpAddr, ip);
    CopySearchField(r.szDeviceModel, model);
    CopySearchField(r.szDeviceId, std::string("ID-") + cloudId);
    CopySearchField(r.szMac, "00:11:22:33:44:55");
    CopySearchField(r.szHttpPort, "80");
    return r;
}

// --- FakeClient ---------------------------------------------------------------------------------

void FakeClient::Init() {
    initCalls_.fetch_add(1);
}

void FakeClient::SetSendTimeout(int) {}

int FakeClient::SendSearchV11() {
    std::lock_guard<std::mutex> lock(mutex_);
    sends_.push_back(pl::GetTickCount64());
    return 0;
}

void FakeClient::SetRecvTimeout(int) {}

// Never waits: with no batch left it returns -1 and leaves the list as it was. An empty batch is
// different, as it returns 0 and counts as taken while adding no nodes. The nodes are allocated
// here and handed over through head; the fake keeps no pointer to them.
int FakeClient::RecvSearchReplies(SSearchReplyNode*& head) {
    std::vector<SDevSearchInfo> batch;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Noted before the check for a batch, so collections that found nothing show up in
        // RecvTimes too.
        recvs_.push_back(pl::GetTickCount64());
        if (batches_.empty()) {
            return -1;
        }
        batch = std::move(batches_.front());
        batches_.pop_front();
        ++taken_;
        // Signalled before the list below is built: a waiter learns that the batch has left the
        // script, not that the caller already holds its nodes.
        cv_.notify_all();
    }
    // Pushed oldest first, so the list runs in the batch's order.
    for (auto it = batch.rbegin(); it != batch.rend(); ++it) {
        // A batch {A, B, C} is pushed as C, B, A.
        auto* node = new SSearchReplyNode{};
        node->info = *it;
        PushSearchReply(head, node);
    }
    return 0;
}

std::vector<LocalAddressEntry> FakeClient::AddressList() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return addresses_;
}

// The request is recorded whatever result is scripted, so a test can check what was sent even when
// the call reports failure. Request and soft flag are added under one lock, which keeps index i of
// Commands and CommandSoft on the same call.
int FakeClient::ModifyNetwork(const SModifyNetRequest& request) {
    std::lock_guard<std::mutex> lock(mutex_);
    commands_.push_back(request);
    soft_.push_back(false);
    return modifyResult_.load();
}

int FakeClient::ModifyNetworkSoft(const SModifyNetRequest& request) {
    std::lock_guard<std::mutex> lock(mutex_);
    commands_.push_back(request);
    soft_.push_back(true);
    return modifyResult_.load();
}

void FakeClient::AddBatch(std::vector<SDevSearchInfo> batch) {
    std::lock_guard<std::mutex> lock(mutex_);
    batches_.push_back(std::move(batch));
}

void FakeClient::SetAddresses(std::vector<LocalAddressEntry> list) {
    std::lock_guard<std::mutex> lock(mutex_);
    addresses_ = std::move(list);
}

std::vector<std::uint64_t> FakeClient::SendTimes() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return sends_;
}

std::vector<std::uint64_t> FakeClient::RecvTimes() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return recvs_;
}

std::vector<SModifyNetRequest> FakeClient::Commands() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return commands_;
}

std::vector<bool> FakeClient::CommandSoft() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return soft_;
}

// The count runs from construction and is never reset, so a second wait must ask for the total:
// after one batch, the next one is n = 2.
bool FakeClient::WaitBatchesTaken(size_t n) {
    return WaitFor(mutex_, cv_, [&] { return taken_ >= n; });
}

// --- FakeCell -----------------------------------------------------------------------------------

// Notified under the lock: a waiting test may destroy the fake as soon as
// it returns, so the notifying thread must be done with it by then.
void FakeCell::Add(std::string event) {
    std::lock_guard<std::mutex> lock(mutex_);
    events_.push_back(std::move(event));
    cv_.notify_all();
}

// The parts are joined with colons, so text "OK" with kind 2 becomes "Text:OK:2". Expected events
// have to be spelled exactly this way.
void FakeCell::AddOverlayText(std::string_view text, int kind) {
    Add("Text:" + std::string(text) + ":" + std::to_string(kind));
}

void FakeCell::AddOverlayResult(std::string_view text, int code) {
    Add("Result:" + std::string(text) + ":" + std::to_string(code));
}

// Kept apart from the events and without a notification: only the last address survives, and
// WaitForEvent cannot wait for it.
void FakeCell::SetRouterAddress(std::string_view address) {
    std::lock_guard<std::mutex> lock(mutex_);
    router_ = std::string(address);
}

void FakeCell::GetDeviceAddress(std::string& outIp, std::string& outPort) {
    outIp = ip;
    outPort = port;
}

std::vector<std::string> FakeCell::Events() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return events_;
}

// Compares whole strings, so "Text:OK" does not match a recorded "Text:OK:2".
int FakeCell::Count(const std::string& event) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return static_cast<int>(std::count(events_.begin(), events_.end(), event));
}

std::string FakeCell::Router() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return router_;
}

// Satisfied by at least count matches since the last Clear, including those recorded before the
// wait began.
bool FakeCell::WaitForEvent(const std::string& event, int count) {
    return WaitFor(mutex_, cv_,
                   [&] { return std::count(events_.begin(), events_.end(), event) >= count; });
}

// Empties the events only; the router address stays.
void FakeCell::Clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    events_.clear();
}

// --- FakePanel ----------------------------------------------------------------------------------

void FakePanel::SetDeviceText(int window, const SDevSearchInfo& record) {
    // Only the window and the cloud id are kept: window 2 with cloud id "C9" gives "2:C9".
    // Clearing window 2 adds "2:" to the same list, so the order of setting and clearing can be
    // checked.
    std::lock_guard<std::mutex> lock(mutex_);
    texts_.push_back(std::to_string(window) + ":" + record.szCloudId);
}

void FakePanel::ClearDeviceText(int window) {
    std::lock_guard<std::mutex> lock(mutex_);
    texts_.push_back(std::to_string(window) + ":");
}

void FakePanel::SetUploadCounts(const std::string& notUploaded, const std::string& failed,
                                const std::string& uploadedToday) {
    std::lock_guard<std::mutex> lock(mutex_);
    uploadCounts_.push_back(notUploaded + "/" + failed + "/" + uploadedToday);
}

std::vector<std::string> FakePanel::UploadCounts() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return uploadCounts_;
}

std::vector<std::string> FakePanel::Texts() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return texts_;
}

// --- FakePtz ------------------------------------------------------------------------------------

void FakePtz::Add(std::string call) {
    // Notified under the lock for the same reason as in FakeCell::Add: the waiting test may
    // destroy the fake once it wakes.
    std::lock_guard<std::mutex> lock(mutex_);
    calls_.push_back(std::move(call));
    cv_.notify_all();
}

int FakePtz::PtzSelfCheck(const std::string& ip, const std::string& port) {
    Add("SelfCheck " + ip + ":" + port);
    return 0;
}

int FakePtz::PtzDirectionTest(IPreviewCell&, const std::string& ip, const std::string& port) {
    Add("DirectionTest " + ip + ":" + port);
    return 0;
}

int FakePtz::PtzStop(const std::string& ip, const std::string& port) {
    Add("Stop " + ip + ":" + port);
    return 0;
}

int FakePtz::PtzMoveStep(PtzMove move, const std::string& ip, const std::string& port) {
    static const char* const names[] = {"Up", "Down", "Left", "Right", "ZoomIn", "ZoomOut"};
    Add(std::string(names[static_cast<int>(move)]) + " " + ip + ":" + port);
    return 0;
}

std::vector<std::string> FakePtz::Calls() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return calls_;
}

bool FakePtz::WaitForCalls(size_t n) {
    return WaitFor(mutex_, cv_, [&] { return calls_.size() >= n; });
}

// --- FakeArp ------------------------------------------------------------------------------------

ArpResult FakeArp::Probe(std::uint32_t target, std::uint32_t source) {
    // Runs before the probe is recorded, so the hook still sees the lists without the current
    // target.
    if (beforeProbe) {
        beforeProbe();
    }
    probed.push_back(target);
    sources.push_back(source);
    // Without an answer function each probe gets NoAnswer. With one, its result is returned as it
    // is, so the function has to cover each address the test probes.
    return answer ? answer(target) : ArpResult::NoAnswer;
}

int FakeArp::FlushCache() {
    ++flushes;
    return 0;
}

}  // namespace devtest
