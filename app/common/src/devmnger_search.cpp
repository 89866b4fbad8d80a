// The device manager's search thread: periodic discovery searches and the
// collection of the answers into the found-device map (see
// common/devmnger.h).
#include <cstring>

#include "common/devmnger.h"
#include "common/logfile.h"
#include "devmnger_shared.h"
#include "pl/str.h"
#include "pl/thread.h"
#include "pl/time.h"
#include "settings/stationini.h"

namespace {

constexpr int kSocketTimeoutMs = 100;
constexpr int kPassPauseMs = 50;
constexpr int kExtraPauseEvery = 100;  // the 101st pass pauses 100 ms more
constexpr int kExtraPauseMs = 100;
constexpr int kDefaultSearchIntervalMs = 10000;

}  // namespace

void CDevMnger::StartSearch() {
    if (m_bSearchStarted.exchange(true)) {
        return;
    }
    int interval = cfg::ReadInt(cfg::IPCChecParam::iSearchInterval, cfg::kDevMnger);
    // A period of 0 would search twice at start and then never again, so a
    // camera plugged in later would never be found.
    if (interval <= 0) {
        WriteLog(pl::str::Format("[IPCChecParam] iSearchInterval=%d 无效，按%d毫秒搜索设备",
                                 interval, kDefaultSearchIntervalMs));
        interval = kDefaultSearchIntervalMs;
    }
    std::shared_ptr<SearchShared> shared = m_search;
    shared->stop.store(false);
    shared->ended.Reset();
    shared->timer.Set(0, static_cast<pl::DWORD>(interval));
    shared->kick.Set();
    Client().Init();
    // The thread starts in the caller's network namespace, where Init just
    // opened the sockets.
    if (!pl::StartWorker("DevSearch", [this, shared] { SearchThread(shared); })) {
        WriteLog("创建搜索设备线程失败，本次运行不会搜索设备");
        shared->ended.Set();
    }
}

// Runs until the stop flag is set. Waits only on the clock (its 50 ms pause
// per pass) and inside the client's collection (socket time-outs); touches
// the map and slots through AddDevice and the windows through
// SetRouterAddress. Ends by signalling `shared->ended`, after which it
// touches nothing at all.
void CDevMnger::SearchThread(const std::shared_ptr<SearchShared>& shared) {
    IDiscoveryClient& client = Client();
    int passes = 0;
    while (!shared->stop.load()) {
        m_nSearchPasses.fetch_add(1);
        if (++passes > kExtraPauseEvery) {
            pl::Sleep(kExtraPauseMs);
            passes = 0;
        }
        // The timer fires every interval (and at once at start), the event
        // only at start: the first two passes both send.
        const pl::DWORD fired =
            pl::WaitForMultipleObjects({&shared->timer, &shared->kick}, false, 0);
        if (fired == pl::WAIT_OBJECT_0 || fired == pl::WAIT_OBJECT_0 + 1) {
            client.SetSendTimeout(kSocketTimeoutMs);
            client.SendSearchV11();
        }
        if (shared->stop.load()) {
            break;
        }
        pl::Sleep(kPassPauseMs);
        CollectReplies(shared);
    }
    // The last line goes out before the signal: whoever waits for it may
    // tear the log folder down next.
    WriteLogPairText("退出工具", "已结束 搜索设备线程");
    shared->ended.Set();
}

void CDevMnger::CollectReplies(const std::shared_ptr<SearchShared>& shared) {
    // A fixed DevIP means the station tests that one address: no collection
    // (searches still go out).
    const std::string devIp = cfg::ReadText(cfg::IPCChecParam::DevIP, cfg::kDevMnger);
    if (!pl::str::EqualsNoCase(devIp, "SmartMode")) {
        return;
    }
    IDiscoveryClient& client = Client();
    client.SetRecvTimeout(kSocketTimeoutMs);
    SSearchReplyNode* list = nullptr;
    if (client.RecvSearchReplies(list) != 0) {
        FreeSearchReplyList(list);
        return;
    }
    for (SSearchReplyNode* node = list; node != nullptr && !shared->stop.load();
         node = node->next) {
        const SDevSearchInfo& record = node->info;
        const bool repeater = pl::str::EqualsNoCase(
            std::string_view(record.szDeviceModel, strnlen(record.szDeviceModel, 32)), "REPEATER");
        if ((m_nDeviceTypeIndex == 0 || m_nDeviceTypeIndex == 3) && repeater) {
            // A broken answer without an address never wipes the router a
            // good answer gave.
            if (record.szIpAddr[0] != '\0') {
                SetRouterAddress(record.szIpAddr);
            }
            continue;
        }
        if ((m_nDeviceTypeIndex == 2 || !repeater) && record.szIpAddr[0] != '\0') {
            AddDevice(std::make_unique<SDevSearchInfo>(record));
        }
    }
    FreeSearchReplyList(list);
}

void CDevMnger::StopThreads() {
    m_upload->stop.store(true);
    m_upload->wake.Set();
    pl::Sleep(100);
    m_search->stop.store(true);
    pl::Sleep(100);
}

bool CDevMnger::IsSearchEnded() const {
    return m_search->ended.IsSet();
}

bool CDevMnger::WaitSearchEnded(pl::DWORD ms) {
    return m_search->ended.Wait(ms) == pl::WAIT_OBJECT_0;
}
