// The device manager: object, windows, channel slots, switches and shared
// locks (see common/devmnger.h). The search thread lives in
// devmnger_search.cpp, the panel's work for ticked windows in
// devmnger_panel.cpp.
#include "common/devmnger.h"

#include <cstring>

#include "common/logfile.h"
#include "common/orbetaipcamex.h"
#include "devmnger_shared.h"
#include "pl/str.h"
#include "pl/thread.h"
#include "settings/stationini.h"
#include "settings/texthelpers.h"

namespace {

// The manager a test program installed (ScopedTestInstance), or null.
std::atomic<CDevMnger*> g_testInstance{nullptr};

}  // namespace

// An installed test manager takes precedence, and the real one is not built as long as every call
// finds it. The acquire load pairs with the exchange and store in ScopedTestInstance, so a thread
// that sees the pointer also sees the finished object.
CDevMnger& CDevMnger::GetInstance() {
    if (CDevMnger* installed = g_testInstance.load(std::memory_order_acquire)) {
        return *installed;
    }
    // Built once however many threads come first; never destroyed, since
    // worker threads may still use it while the process ends.
    static CDevMnger* instance = new CDevMnger();
    return *instance;
}

// Remembers the manager it displaces and puts it back on destruction, so nested instances must end
// in reverse order of creation.
CDevMnger::ScopedTestInstance::ScopedTestInstance(CDevMnger& manager)
    : previous_(g_testInstance.exchange(&manager, std::memory_order_acq_rel)) {}

CDevMnger::ScopedTestInstance::~ScopedTestInstance() {
    g_testInstance.store(previous_, std::memory_order_release);
}

CDevMnger::CDevMnger(DevMngerDeps deps)
    : m_deps(deps),
      m_pPtz(deps.ptz),
      m_upload(std::make_shared<UploadShared>()),
      m_search(std::make_shared<SearchShared>()) {
    LoadMultiChannelSettings();
}

CDevMnger::~CDevMnger() {
    // The stop flag is set before the wake, so an upload thread that wakes finds it already set.
    // Both loops repeat their wait until the thread has ended, with no overall limit: a worker
    // that does not stop holds up the destructor.
    m_upload->stop.store(true);
    m_upload->wake.Set();
    if (m_bUploadStarted.load()) {
        while (!WaitUploadEnded(1000)) {
        }
    }
    m_search->stop.store(true);
    if (m_bSearchStarted.load()) {
        while (!WaitSearchEnded(1000)) {
        }
    }
}

void CDevMnger::LoadMultiChannelSettings() {
    using namespace cfg;
    // A switch is on exactly when the stored value is 1.
    const auto on = [](const Key& key) { return ReadInt(key, kDevMnger) == 1; };
    const Key* const checks[4] = {
        &MultChannelSettings::Dev1_Check, &MultChannelSettings::Dev2_Check,
        &MultChannelSettings::Dev3_Check, &MultChannelSettings::Dev4_Check};
    int mode = ReadInt(MultChannelSettings::MtltPTZMode, kDevMnger);
    // A stored mode of 2 is turned into 0; other values are kept as read. These stored switches
    // are the fallback that the getters use while no panel is attached.
    m_nPtzMode.store(mode == 2 ? 0 : mode);
    for (int i = 0; i < 4; ++i) {
        const bool checked = on(*checks[i]);
        m_bCheck[static_cast<std::size_t>(i)].store(checked);
        WriteChannelLog(i, checked ? "GetUserConf测试：1" : "GetUserConf测试：0");
    }
    m_bShowSucc.store(on(MultChannelSettings::ShowSucc));
    m_bShowDevInfo.store(on(MultChannelSettings::ShowDevInfo));
    m_bShowTestInfo.store(on(MultChannelSettings::ShowTestInfo));
    m_bVideoCompatible.store(on(MultChannelSettings::video_compatible));
    m_bSubStream.store(on(MultChannelSettings::bVideoSubStream));
    m_nDeviceTypeIndex = ReadInt(IPCChecParam::iDeviceTypeIndex, kDevMnger);
}

// --- windows, panel --------------------------------------------------------------------------

void CDevMnger::SetCellTag(const std::array<IPreviewCell*, 4>& cells) {
    // The lock keeps the four pointers from changing while SetRouterAddress walks them. GetCell
    // reads without it, so other callers can meet a mix of old and new cells during the change. An
    // array of nulls detaches all windows.
    pl::Lock<pl::CriticalSection> lock(m_cellLock);
    for (std::size_t i = 0; i < cells.size(); ++i) {
        m_cells[i].store(cells[i], std::memory_order_release);
    }
}

IPreviewCell* CDevMnger::GetCell(int index) const {
    if (index < 0 || index > 3) {
        return nullptr;
    }
    return m_cells[static_cast<std::size_t>(index)].load(std::memory_order_acquire);
}

char* CDevMnger::GetModuleDir(char* buffer, std::size_t size) {
    return ::GetModuleDir(buffer, size);
}

void CDevMnger::AttachUserCtrl(IOperatorPanel* panel) {
    pl::Lock<pl::Mutex> lock(m_slotLock);
    m_pPanel.store(panel, std::memory_order_release);
}

void CDevMnger::SetPtzRequests(IPtzRequests* ptz) {
    m_pPtz.store(ptz);
}

IDiscoveryClient& CDevMnger::Client() {
    // A client passed in through the dependencies replaces the process-wide one, which is then
    // never touched from here.
    return m_deps.client != nullptr ? *m_deps.client : COrbetaIPCamEx::GetInstance();
}

// --- found devices and channel slots -----------------------------------------------------------

std::size_t CDevMnger::AddDevice(std::unique_ptr<SDevSearchInfo> record) {
    // Lock order: m_mapLock first, then m_slotLock, which IsOnChannel takes below. TakeDevice
    // nests them the same way; taking them in reverse anywhere could deadlock.
    pl::Lock<pl::Mutex> lock(m_mapLock);
    if (record == nullptr) {
        return m_found.size();
    }
    // The cloud ID may fill its array without a NUL, so the length is bounded by the array size.
    const std::string key(record->szCloudId, strnlen(record->szCloudId, sizeof record->szCloudId));
    auto it = m_found.find(key);
    if (it != m_found.end()) {
        // Same camera again: a new address replaces the old record, the same
        // address keeps it (on a conflict the older answer of the round stays).
        if (std::strncmp(it->second->szIpAddr, record->szIpAddr, sizeof record->szIpAddr) != 0) {
            it->second = std::move(record);
        }
    } else if (!IsOnChannel(key.c_str())) {
        // A camera under test is never queued again; a full map takes no
        // new cloud ID, so a flood of forged answers cannot use up memory.
        if (m_found.size() >= kMaxFoundDevices) {
            if (!m_bFoundFullLogged) {
                m_bFoundFullLogged = true;
                WriteLog(pl::str::Format("搜索设备：待测设备已达%zu台，新发现的设备暂不加入",
                                         kMaxFoundDevices));
            }
            return m_found.size();
        }
        m_found.emplace(key, std::move(record));
    }
    // The result is the number of cameras waiting, not whether this one was added.
    return m_found.size();
}

// Moves the first waiting camera to the window's slot. The returned pointer is owned by that slot
// and ends with the next SetChannelDevice or ClearChannel for the window. With nothing waiting the
// window is still cleared and null is returned.
SDevSearchInfo* CDevMnger::TakeDevice(int window) {
    if (window < 0 || window > 3) {
        return nullptr;
    }
    // Held until the record sits in its slot. Otherwise AddDevice could run while the camera is in
    // neither place and queue it a second time.
    pl::Lock<pl::Mutex> lock(m_mapLock);
    std::unique_ptr<SDevSearchInfo> taken;
    if (!m_found.empty()) {
        auto first = m_found.begin();
        taken = std::move(first->second);
        m_found.erase(first);
        // There is room again, so the next time the map fills up it is logged once more.
        m_bFoundFullLogged = false;
    }
    SDevSearchInfo* result = taken.get();
    // SetChannelDevice leaves the panel text alone when the record is null, so the previous
    // camera's text has to be removed here.
    ClearChannel(window);
    SetChannelDevice(window, std::move(taken));
    return result;
}

void CDevMnger::SetChannelDevice(int window, std::unique_ptr<SDevSearchInfo> record) {
    if (window < 0 || window > 3) {
        return;
    }
    pl::Lock<pl::Mutex> lock(m_slotLock);
    auto& slot = m_slots[static_cast<std::size_t>(window)];
    // The previous record is destroyed here, and pointers handed out for this window become
    // invalid.
    slot = std::move(record);
    if (IOperatorPanel* panel = Panel(); panel != nullptr && slot != nullptr) {
        panel->SetDeviceText(window, *slot);
    }
}

void CDevMnger::ClearChannel(int window) {
    if (window < 0 || window > 3) {
        return;
    }
    pl::Lock<pl::Mutex> lock(m_slotLock);
    m_slots[static_cast<std::size_t>(window)].reset();
    if (IOperatorPanel* panel = Panel()) {
        panel->ClearDeviceText(window);
    }
}

SDevSearchInfo* CDevMnger::GetChannelState(int window) {
    if (window < 0 || window > 3) {
        return nullptr;
    }
    // The lock covers the lookup only; the record stays owned by the slot, and the caller must not
    // delete it.
    pl::Lock<pl::Mutex> lock(m_slotLock);
    return m_slots[static_cast<std::size_t>(window)].get();
}

bool CDevMnger::IsOnChannel(const char* cloudId) {
    if (cloudId == nullptr) {
        return false;
    }
    pl::Lock<pl::Mutex> lock(m_slotLock);
    for (const auto& slot : m_slots) {
        if (slot != nullptr &&
            std::strncmp(slot->szCloudId, cloudId, sizeof slot->szCloudId) == 0) {
            return true;
        }
    }
    return false;
}

std::size_t CDevMnger::FoundCount() {
    pl::Lock<pl::Mutex> lock(m_mapLock);
    return m_found.size();
}

void CDevMnger::SetRouterAddress(const char* address) {
    // The search thread runs until the process ends, also while the windows
    // are torn down: their SetCellTag({}) waits for this loop.
    pl::Lock<pl::CriticalSection> lock(m_cellLock);
    for (int i = 0; i < 4; ++i) {
        if (IPreviewCell* cell = GetCell(i)) {
            cell->SetRouterAddress(address != nullptr ? address : "");
        }
    }
}

// --- switches ------------------------------------------------------------------------------------

// Each getter calls the panel under the slot lock, as SetDeviceText does: the
// panel detaches (AttachUserCtrl(nullptr), which takes the lock) before it is
// destroyed, so once the detach returns no thread is still inside one of its
// calls. The panel's getters only read atomics, so the lock is held briefly.
bool CDevMnger::IsChannelChecked(int window) {
    if (window < 0 || window > 3) {
        return false;
    }
    pl::Lock<pl::Mutex> lock(m_slotLock);
    // An attached panel decides, and the value loaded from the settings counts only without one.
    // Any nonzero value means checked here, whereas the switches below require exactly 1.
    if (IOperatorPanel* panel = Panel()) {
        return panel->CheckValue(window) != 0;
    }
    return m_bCheck[static_cast<std::size_t>(window)].load();
}

bool CDevMnger::IsShowSucc() {
    pl::Lock<pl::Mutex> lock(m_slotLock);
    IOperatorPanel* panel = Panel();
    return panel != nullptr ? panel->ShowSucc() == 1 : m_bShowSucc.load();
}

bool CDevMnger::IsShowDevInfo() {
    pl::Lock<pl::Mutex> lock(m_slotLock);
    IOperatorPanel* panel = Panel();
    return panel != nullptr ? panel->ShowDevInfo() == 1 : m_bShowDevInfo.load();
}

bool CDevMnger::IsShowTestInfo() {
    pl::Lock<pl::Mutex> lock(m_slotLock);
    IOperatorPanel* panel = Panel();
    return panel != nullptr ? panel->ShowTestInfo() == 1 : m_bShowTestInfo.load();
}

bool CDevMnger::IsVideoCompatible() {
    pl::Lock<pl::Mutex> lock(m_slotLock);
    IOperatorPanel* panel = Panel();
    return panel != nullptr ? panel->VideoCompatible() == 1 : m_bVideoCompatible.load();
}

int CDevMnger::GetPtzMode() {
    pl::Lock<pl::Mutex> lock(m_slotLock);
    IOperatorPanel* panel = Panel();
    return panel != nullptr ? panel->PtzMode() : m_nPtzMode.load();
}

bool CDevMnger::GetPanelOption() {
    pl::Lock<pl::Mutex> lock(m_slotLock);
    IOperatorPanel* panel = Panel();
    // This option has no stored fallback: without a panel it is off.
    return panel != nullptr && panel->FastDisconnectMode() == 1;
}

bool CDevMnger::IsSubStream() {
    // The panel is not asked about this switch; the value comes from the settings.
    return m_bSubStream.load();
}

// --- shared locks --------------------------------------------------------------------------------

bool CDevMnger::ReleaseShared(pl::Mutex& lock, const char* name) {
    if (lock.Release()) {
        return true;
    }
    // Only the holder may release: another thread's release would hand the
    // lock to a third while the holder still relies on it.
    WriteLog(
        pl::str::Format("%s：当前线程(%u)未持有该锁，释放被拒绝", name, pl::GetCurrentThreadId()));
    return false;
}

// Returns with m_audioLock held, so sound stays with this window until the same thread calls
// ReleaseAudioChannel. A false result means the window number was bad and the lock was not taken.
bool CDevMnger::SelectAudioChannel(int window) {
    if (window < 0 || window > 3) {
        return false;
    }
    m_audioLock.Wait(pl::INFINITE);
    for (int i = 0; i < 4; ++i) {
        if (IPreviewCell* cell = GetCell(i)) {
            if (i == window) {
                cell->AudioOn();
            } else {
                cell->AudioOff();
            }
        }
    }
    return true;
}

bool CDevMnger::ReleaseAudioChannel(int window) {
    if (window < 0 || window > 3) {
        return false;
    }
    // Checked before the cell is touched, so a thread without the lock cannot mute the window
    // another thread selected. ReleaseShared is still called, to log the refusal.
    if (!m_audioLock.IsHeldByCurrentThread()) {
        return ReleaseShared(m_audioLock, "ReleaseAudioChannel");
    }
    // The sound goes off while the lock is still held; afterwards it could silence a window that
    // the next holder has just switched on.
    if (IPreviewCell* cell = GetCell(window)) {
        cell->AudioOff();
    }
    return ReleaseShared(m_audioLock, "ReleaseAudioChannel");
}

bool CDevMnger::LockLabelPrint() {
    // Waits without a time limit, so the result is true whenever the call returns. The same thread
    // has to call UnlockLabelPrint.
    m_labelLock.Wait(pl::INFINITE);
    return true;
}

bool CDevMnger::UnlockLabelPrint() {
    return ReleaseShared(m_labelLock, "UnlockLabelPrint");
}

bool CDevMnger::LockAgingBurn() {
    // Works like the label lock but on a mutex of its own, so burning and label printing do not
    // block each other.
    m_agingLock.Wait(pl::INFINITE);
    return true;
}

bool CDevMnger::UnlockAgingBurn() {
    return ReleaseShared(m_agingLock, "UnlockAgingBurn");
}

void CDevMnger::SetFullScreen(bool on) {
    // The old value shows whether the state really changes: the lock is taken on off to on and
    // released on on to off, so repeated calls do not stack up. The mutex belongs to a thread, so
    // the one that switched full screen on must also switch it off.
    const bool was = m_bFullScreen.exchange(on);
    if (on) {
        WriteLogPairText("#", "进入全屏.....");
        if (!was) {
            m_fullScreenLock.Wait(pl::INFINITE);
        }
    } else {
        if (was) {
            ReleaseShared(m_fullScreenLock, "SetFullScreen");
        }
        WriteLogPairText("#", "退出全屏.....");
    }
}

bool CDevMnger::WaitFullScreenCancel(int window) {
    if (window < 0 || window > 3) {
        return false;
    }
    WriteChannelLog(window, "等待全屏取消状态.....");
    // The lock serves as a gate: it is free once full screen has ended, and it is given back at
    // once. Full screen may therefore start again right after the return.
    m_fullScreenLock.Wait(pl::INFINITE);
    m_fullScreenLock.Release();
    WriteChannelLog(window, "获得全屏取消状态.....");
    return true;
}

bool CDevMnger::GetFullScreenChannel(int& window) {
    window = -1;
    // Counting down makes the highest window win: with flags on 1 and 3 the result is 3. With no
    // flag set `window` stays -1, and the return value tells separately whether full screen is on.
    for (int i = 3; i >= 0; --i) {
        if (m_bFullScreenAudio[static_cast<std::size_t>(i)].load()) {
            window = i;
            break;
        }
    }
    return m_bFullScreen.load();
}

void CDevMnger::SetChannelAudio(bool on, int window) {
    if (window < 0 || window > 3) {
        return;
    }
    // Acts on changes only: setting the same state twice neither logs nor touches the cell again.
    // The flag is kept even when no cell is attached.
    const bool was = m_bFullScreenAudio[static_cast<std::size_t>(window)].exchange(on);
    IPreviewCell* cell = GetCell(window);
    if (!was && on) {
        WriteChannelLog(window, "窗口已被全屏，正在打开该窗口的音频码流");
        if (cell != nullptr) {
            cell->AudioOn();
        }
    } else if (was && !on) {
        WriteChannelLog(window, "窗口全屏已被关闭，正在关闭该窗口的音频码流");
        if (cell != nullptr) {
            cell->AudioOff();
        }
    }
}

void CDevMnger::SetChannelFlag(int window, bool value) {
    if (window < 0 || window > 3) {
        return;
    }
    m_bQrScan[static_cast<std::size_t>(window)].store(value);
}

bool CDevMnger::AnyChannelFlag() {
    // The flags are read one after another without a lock, so a change made during the loop may be
    // missed.
    for (const auto& flag : m_bQrScan) {
        if (flag.load()) {
            return true;
        }
    }
    return false;
}

void CDevMnger::SetBusy() {
    pl::Lock<pl::Mutex> lock(m_flagLock);
    m_bNetStarted = true;
}

bool CDevMnger::IsBusy() {
    pl::Lock<pl::Mutex> lock(m_flagLock);
    return m_bNetStarted;
}

void CDevMnger::SetWindowRect(int window, const DevMngerRect& rect) {
    if (window < 0 || window > 3) {
        return;
    }
    // The rectangle is copied as a whole under the lock, so GetWindowRect cannot return a mix of
    // old and new edges.
    pl::Lock<pl::CriticalSection> lock(m_rectLock);
    m_rects[static_cast<std::size_t>(window)] = rect;
}

DevMngerRect CDevMnger::GetWindowRect(int window) {
    if (window < 0 || window > 3) {
        return {};
    }
    pl::Lock<pl::CriticalSection> lock(m_rectLock);
    return m_rects[static_cast<std::size_t>(window)];
}
