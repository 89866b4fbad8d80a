// common/devmnger.h - CDevMnger, the one process-wide object through which
// the four preview windows, their test sessions, the operator panel and the
// operator prompts meet.
//
// It runs the device search thread (periodic discovery search, collection
// of the answers into a map of found cameras keyed by cloud ID), hands a
// waiting camera to a free window (TakeDevice) and keeps per window the
// record of the camera under test (four channel slots); it gives access to
// the four windows (GetCell) and to the [MultChannelSettings] switches,
// which the operator panel overrides while attached; it owns the four
// shared locks (audio token, full screen, label, aging burn) and starts
// work on every ticked window for the panel.
//
// Lifetime: GetInstance builds the program's object on first use, from any
// thread (a function-local static: several first callers build it once),
// and never destroys it; at exit StopThreads only sets the stop flags.
// Tests build their own objects with injected client, re-addressing and
// pan/tilt requests; destroying one stops its search thread and waits for
// it to end (WaitSearchEnded first keeps that wait short). Window and
// session tests that reach the manager through GetInstance install theirs
// with ScopedTestInstance; production code never installs one.
//
// Threads: the UI thread (SetCellTag, StartSearch, full screen, panel
// buttons), the search thread, each window's connection and stream threads
// (TakeDevice, ClearChannel, switches, SetBusy/IsBusy), each session's test
// and step threads (the shared locks, GetCell, switches, QR flags) and the
// pan/tilt threads.
//
// Invariants:
//  (1) The found-device map is touched only under the map lock, the channel
//      slots and the panel pointer only under the slot lock; the map lock
//      may be held while the slot lock is taken, never the other way round.
//  (2) The map is ordered by the cloud IDs' bytes as unsigned values
//      ("A9" < "B2" < "a1"); the manager owns the waiting records, a slot
//      owns its record. A cloud ID already queued keeps the older answer
//      unless the IP address differs; a cloud ID on a channel is never
//      queued again. Entries never expire, but at most kMaxFoundDevices
//      wait: anything on the network can answer a search with new cloud
//      IDs, so while the map is full a new cloud ID is dropped (one log
//      line until room is free again); known ones are still updated.
//  (3) The audio token, the full-screen, label and aging-burn locks are
//      owned locks (pl::Mutex), waited for without limit; a release by a
//      thread that does not hold the lock is refused and logged, and the
//      holder keeps it.
//  (4) The full-screen lock is held exactly while the full-screen flag is
//      true, however often the layout repeats a value.
//  (5) Switches, window pointers, rectangles and the full-screen and QR
//      flags are atomics or guarded snapshots: readers need no lock and see
//      no torn value.
//  (6) A window index outside 0 to 3 is ignored by every per-window
//      operation (none, false or -1 as result).
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "common/devsearchinfo.h"
#include "common/discoveryclient.h"
#include "common/idbelonguploader.h"
#include "common/operatorpanel.h"
#include "common/previewcell.h"
#include "pl/sync.h"

class CModifyChildIpEx;

struct DevMngerRect {
    std::int32_t left = 0;
    std::int32_t top = 0;
    std::int32_t right = 0;
    std::int32_t bottom = 0;
};

struct DevMngerDeps {
    IDiscoveryClient* client = nullptr;    // nullptr: COrbetaIPCamEx::GetInstance()
    CModifyChildIpEx* modifier = nullptr;  // nullptr: CModifyChildIpEx::GetInstance() when used
    IPtzRequests* ptz = nullptr;           // also settable once by SetPtzRequests
};

class CDevMnger {
  public:
    // Waiting cameras the found-device map holds at most (invariant 2).
    static constexpr std::size_t kMaxFoundDevices = 4096;

    // The installed test manager while there is one, else the program's own.
    static CDevMnger& GetInstance();

    // Test programs only: while the guard lives, GetInstance returns
    // `manager`; its destructor puts the previous one back. The test stops
    // (or joins) every thread that uses `manager` before the guard and the
    // manager go, so no thread still holds the reference. Guards nest.
    class ScopedTestInstance {
      public:
        explicit ScopedTestInstance(CDevMnger& manager);
        ~ScopedTestInstance();
        ScopedTestInstance(const ScopedTestInstance&) = delete;
        ScopedTestInstance& operator=(const ScopedTestInstance&) = delete;

      private:
        CDevMnger* previous_;
    };

    // Reads [MultChannelSettings] and [IPCChecParam] iDeviceTypeIndex of
    // Quorvex.ini once (LoadMultiChannelSettings).
    explicit CDevMnger(DevMngerDeps deps = {});
    ~CDevMnger();
    CDevMnger(const CDevMnger&) = delete;
    CDevMnger& operator=(const CDevMnger&) = delete;

    // --- windows, panel, lifetime ---------------------------------------------------------
    void SetCellTag(const std::array<IPreviewCell*, 4>& cells);
    IPreviewCell* GetCell(int index) const;
    // The program folder without a trailing separator (see settings/texthelpers.h).
    static char* GetModuleDir(char* buffer, std::size_t size);
    // The panel's getters are called under the slot lock too, so once a
    // detach (nullptr) returns no thread is inside a call to the old panel.
    void AttachUserCtrl(IOperatorPanel* panel);
    void SetPtzRequests(IPtzRequests* ptz);
    // Sets the stop flags (upload, then search), pausing 100 ms after each;
    // does not wait for the threads.
    void StopThreads();

    // --- search and channel slots -------------------------------------------------------
    // Reads [IPCChecParam] iSearchInterval, starts the periodic timer (first
    // firing at once) and the search event (signalled), Init()s the client
    // and starts the search thread. Later calls do nothing.
    void StartSearch();
    // --- identity-ownership upload (devmnger_upload.cpp) --------------------------------
    // The uploader, installed once at start-up (not owned; it outlives the
    // thread). The thread starts when both the start request and an
    // uploader are there, in either order; without an uploader a start
    // request writes one log line and nothing runs. A failed thread start is
    // logged. StopThreads ends the thread's pauses at once; a test-built
    // manager's destructor stops the thread and waits for it.
    void SetIdBelongUploader(IIdBelongUploader* uploader);
    void StartIdBelongUpload();
    bool IsUploadEnded() const;
    // Waits (through the clock) until no upload thread runs.
    bool WaitUploadEnded(pl::DWORD ms);
    // The thread's steps, forwarding to the ownership store
    // (production/idbelongstore.h); see common/idbelonguploader.h for the
    // upload itself. UploadIdBelong: true when the row is finished (sent, or
    // refused for good: empty fields, a platform error answer).
    bool QueryNextIdBelong(SIDBelongRecord& row, const std::string& lastId);
    bool UploadIdBelong(const SIDBelongRecord& row, bool& uploaded, std::string& message);
    bool UpdateIdBelongState(const SIDBelongRecord& row, bool uploaded, const std::string& message);
    bool CountUnuploaded(int& count);
    bool CountByState(int& count);
    bool CountTodayByState(int& count);
    bool CountTodayByState2(int& count);
    // Takes the record over; returns the map size.
    std::size_t AddDevice(std::unique_ptr<SDevSearchInfo> record);
    // The lowest cloud ID of the map, removed from it and given to the
    // window's slot (its previous record freed); nullptr when the map is
    // empty (the slot is then empty too) or the index is outside 0 to 3.
    // The slot owns the returned record.
    SDevSearchInfo* TakeDevice(int window);
    void SetChannelDevice(int window, std::unique_ptr<SDevSearchInfo> record);
    void ClearChannel(int window);
    SDevSearchInfo* GetChannelState(int window);
    bool IsOnChannel(const char* cloudId);
    std::size_t FoundCount();
    // Every window's session gets `address` as its router address (the
    // search thread); SetCellTag waits for a call in progress.
    void SetRouterAddress(const char* address);

    // --- switches (the panel's while attached, else the INI copy) ---------------------
    bool IsChannelChecked(int window);
    bool IsShowSucc();
    bool IsShowDevInfo();
    bool IsShowTestInfo();
    bool IsVideoCompatible();
    int GetPtzMode();
    bool GetPanelOption();  // quick disconnect; false without a panel
    bool IsSubStream();

    // --- shared locks and per-window flags ------------------------------------------------
    bool SelectAudioChannel(int window);
    // false (logged, nothing changed) when the caller does not hold the token.
    bool ReleaseAudioChannel(int window);
    bool LockLabelPrint();
    bool UnlockLabelPrint();
    // True when the calling thread holds the label lock.
    bool HoldsLabelPrintLock() const { return m_labelLock.IsHeldByCurrentThread(); }
    bool LockAgingBurn();
    bool UnlockAgingBurn();
    void SetFullScreen(bool on);
    bool WaitFullScreenCancel(int window);
    bool GetFullScreenChannel(int& window);
    void SetChannelAudio(bool on, int window);
    void SetChannelFlag(int window, bool value);
    bool AnyChannelFlag();
    void SetBusy();
    bool IsBusy();
    void SetWindowRect(int window, const DevMngerRect& rect);
    DevMngerRect GetWindowRect(int window);

    // --- work for all ticked windows (operator panel buttons) ---------------------------
    const char* StartPtzSelfCheck();
    const char* StartPtzFastCheck();
    const char* StartPtzDirectionTest(int command);
    void StartFactoryResetForChecked();
    void StartLensSwitchForChecked();

    // Moves the camera of `record` to the station's first local network with
    // the fourth number 11 x window + 11; the result of
    // CModifyChildIpEx::ReassignDeviceIp, or -1 for a window outside 0 to 3.
    int ReassignDeviceIp(SDevSearchInfo& record, int window);

    // --- search thread state ---------------------------------------------------------------
    bool IsSearchEnded() const;
    // Waits (through the clock) until the search thread has ended.
    bool WaitSearchEnded(pl::DWORD ms);
    // Search passes so far (diagnostics and tests).
    std::uint64_t SearchPasses() const { return m_nSearchPasses.load(); }
    // The discovery client's local addresses (the PC's side of each network).
    std::vector<LocalAddressEntry> LocalAddresses() { return Client().AddressList(); }

  private:
    struct SearchShared;
    struct UploadShared;
    void UploadIdBelongThread(const std::shared_ptr<UploadShared>& shared);
    void TryStartUpload();
    void ShowUploadCounts(const std::string& notUploaded, const std::string& failed,
                          const std::string& uploadedToday);
    void LoadMultiChannelSettings();
    void SearchThread(const std::shared_ptr<SearchShared>& shared);
    void CollectReplies(const std::shared_ptr<SearchShared>& shared);
    IOperatorPanel* Panel() const { return m_pPanel.load(std::memory_order_acquire); }
    IDiscoveryClient& Client();
    enum class PtzWork { SelfCheck, FastCheck, Direction };
    void StartPtzThreads(PtzWork work, int command);
    bool ReleaseShared(pl::Mutex& lock, const char* name);

    DevMngerDeps m_deps;
    std::atomic<IPtzRequests*> m_pPtz{nullptr};

    pl::Mutex m_mapLock;
    std::array<std::atomic<IPreviewCell*>, 4> m_cells{};
    // Held by SetCellTag and around the search thread's calls to the
    // windows, so a window that is about to go (SetCellTag({})) is never
    // still being called by that thread.
    pl::CriticalSection m_cellLock;
    pl::Mutex m_slotLock;
    bool m_bNetStarted = false;  // guarded by m_flagLock
    pl::Mutex m_flagLock;
    std::atomic<IOperatorPanel*> m_pPanel{nullptr};

    std::atomic<int> m_nPtzMode{0};
    pl::Mutex m_ptzOrderLock;
    // Set when a window's last direction command has been sent.
    std::array<std::shared_ptr<pl::Event>, 4> m_lastDirectionDone;  // m_ptzOrderLock
    std::array<std::atomic<bool>, 4> m_bCheck{};
    std::atomic<bool> m_bShowSucc{true};
    std::atomic<bool> m_bShowTestInfo{true};
    std::atomic<bool> m_bShowDevInfo{true};
    std::atomic<bool> m_bVideoCompatible{false};
    std::atomic<bool> m_bSubStream{false};
    std::atomic<bool> m_bFullScreen{false};
    std::array<std::atomic<bool>, 4> m_bFullScreenAudio{};
    std::array<std::atomic<bool>, 4> m_bQrScan{};
    int m_nDeviceTypeIndex = 1;  // read once at construction

    // Cloud ID to record; std::string compares bytes as unsigned values.
    std::map<std::string, std::unique_ptr<SDevSearchInfo>> m_found;  // m_mapLock
    bool m_bFoundFullLogged = false;                                 // m_mapLock
    std::array<std::unique_ptr<SDevSearchInfo>, 4> m_slots;          // m_slotLock

    pl::CriticalSection m_rectLock;
    std::array<DevMngerRect, 4> m_rects{};  // m_rectLock

    // The four shared locks.
    pl::Mutex m_audioLock;
    pl::Mutex m_fullScreenLock;
    pl::Mutex m_labelLock;
    pl::Mutex m_agingLock;

    std::atomic<IIdBelongUploader*> m_pUploader{nullptr};
    std::atomic<bool> m_bUploadRequested{false};
    std::atomic<bool> m_bUploadStarted{false};
    std::shared_ptr<UploadShared> m_upload;
    std::atomic<bool> m_bSearchStarted{false};
    std::atomic<std::uint64_t> m_nSearchPasses{0};
    std::shared_ptr<SearchShared> m_search;
};
