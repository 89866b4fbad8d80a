// brisko/ui/briskodlg.h - CBriskoDlg, Brisko's one dialog, and the
// environment it runs in.
//
// Who runs it: main() builds it and runs it modally; its message loop is the
// UI thread. It owns one worker, the discovery thread, started by
// OnInitDialog (when a usable local address exists) and stopped by the exit
// (button 2, Escape, the close box) or the destructor, which set the stop
// flag and event and wait, pumping, until the thread has left its loop; a
// router request in flight is ended at once rather than waited out.
//
// Threads and locks:
//  (1) The list lock guards the local address list, the usable indexes, the
//      current usable index and the discovery client: every send, receive
//      and re-binding happens under it. The record lock guards the router
//      record, the router account and the connected flag; handlers work on
//      copies taken under it. Neither lock is held across a wait on the
//      other thread, a message box or a request.
//  (2) The discovery thread touches windows only through queued setters
//      (edit texts, the log, SetTimer), never through a getter, so the UI
//      thread's pumping wait for it cannot deadlock.
//  (3) Every wait runs through the clock (search timer, retry and exit
//      waits), so tests drive it on a manual clock; socket and echo waits
//      are real time.
//
// The log: AppendLog adds the text and CR LF in one widget operation, red
// (RGB 255 0 0, "宋体", 196 twips) or in the log's default format; SetLogText
// replaces the whole text as given.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "brisko/adapters.h"
#include "brisko/discoveryclient.h"
#include "brisko/routerchannel.h"
#include "brisko/routerpinger.h"
#include "brisko/screenfiles.h"
#include "brisko/settings.h"
#include "brisko/systemactions.h"
#include "pl/sync.h"
#include "pl/thread.h"
#include "pl/ui/controls.h"
#include "pl/ui/dialog.h"

namespace brisko {

// What the dialog reaches outside itself; tests replace each part.
struct BriskoEnvironment {
    std::shared_ptr<IAdapterSource> adapters;  // default: the system's
    std::shared_ptr<IDiscoveryNet> net;        // default: real sockets
    std::shared_ptr<IRouterPinger> pinger;     // default: ICMP, TTL 64, 1500 ms
    std::shared_ptr<ISystemActions> system;    // default: the PC's cards
    std::function<void(int)> exitProcess;      // default: pl::ExitProcess
    // The dialog's own waits (ms), pumping; default: on the clock.
    std::function<void(pl::DWORD)> uiWait;
    std::string programDir;      // default: the executable's folder
    std::string productVersion;  // default: the program's version
    // Runs the discovery thread's body (default: calls it). Tests run it
    // inside a network namespace, so the router requests made on that
    // thread leave from the station's namespace.
    std::function<void(const std::function<void()>&)> runDiscoveryBody;
    pl::DWORD searchPeriodMs = 3000;
    RouterRequestOptions http;

    // Fills every part left empty with its default.
    void FillDefaults();
};

// The router's data as the dialog shows it.
struct RouterRecord {
    std::string ip, port, model, netmask, ssid, psk, cloudId, channel;
};

class CBriskoDlg : public pl::ui::Dialog {
  public:
    explicit CBriskoDlg(BriskoEnvironment env = {}, pl::ui::Wnd* parent = nullptr);
    ~CBriskoDlg() override;

    // Log operations, any thread.
    void AppendLog(std::string_view text, bool normal);
    void SetLogText(std::string_view text);

    // For tests and the handlers: copies taken under their lock.
    bool IsConnected() const;
    RouterRecord Router() const;
    bool DiscoveryRunning() const;
    const BriskoSettings& Settings() const { return m_settings; }

  protected:
    bool OnInitDialog() override;
    void OnCancel() override;
    void OnTimer(pl::UINT_PTR id) override;
    void OnSysCommand(pl::UINT id, pl::LPARAM lParam) override;

    // Router discovery and link.
    void EnumAdapters();
    void DiscoveryThread();
    void PollDiscovery();
    void WaitRouterReachable();
    void ReadRouterInfo();
    // Router Wi-Fi channel.
    void FillChannelCombo();
    int GetWifiChn(std::string& channel, const RouterHttpInfo& account);
    int SetWifiChn(const std::string& channel, const RouterHttpInfo& account);
    int GetWirelessChannel(std::string& channel, const RouterHttpInfo& account);
    int SetWirelessChannel(const std::string& channel, const RouterHttpInfo& account);
    void OnSwitchRouterChannel();
    void OnExit();

    // Card files (briskodlg_cards.cpp).
    int ListRemovableDrives();
    std::optional<std::string> NextDeviceIp(bool compatible);
    void WriteProductionTestIni(const std::string& drive, int mode);
    void WritePtzWifiConfig(const std::string& drive);
    bool RefuseCardWork();
    void ImportPlacementFolder(int mode);
    // Station modes and placement folders (briskodlg_modes.cpp).
    void SaveNeltoSettings();
    void SetModeCaptions(int mode);  // 100 plain, 101 7-inch, 102 Nelto
    void ShowNeltoProcess(bool show);
    ScreenPatch CurrentScreenPatch();
    bool BuildNeltoConfig(bool prepared, const std::string& drive);
    std::string PlacementFolder(int mode) const;
    // Formatting (briskodlg_format.cpp).
    bool CheckDriveWritable(const std::string& drive);
    bool CheckFormatResult(const Card& card);
    // `fileSystem`, when given, receives the file-system name alone.
    std::string DescribeDriveFileSystem(const Card& card, std::string* fileSystem = nullptr);
    // The PC address and the open buttons (briskodlg_actions.cpp).
    int ReadPcNetworkSettings(std::string& ip, std::string& gateway, std::string& netmask);
    bool OpenFolder(const std::string& path, bool placementForm);
    bool OpenInDesktop(const std::string& path);
    void OpenCardFile(bool ptz);
    std::string PlacementSuccessText() const;
    // The handlers:
    virtual void OnGenerateGeneralConfig();
    virtual void OnChangePcIp();
    virtual void OnFormatSdCards();
    virtual void OnGeneratePtzConfig();
    virtual void OnOpenConfigFile();
    virtual void OnOpenPtzConfig();
    virtual void OnOpenPlacementFolder();
    virtual void OnOpenSdCard();
    virtual void OnImportConfig();
    virtual void OnScreenModeCheck();
    virtual void OnViewScreenFile();
    virtual void OnGenerateBatteryConfig();
    virtual void OnNeltoModeCheck();
    virtual void OnNeltoItemChange();
    virtual void OnIpAllocModeChange();
    virtual void FillNeltoProcessCombo();
    virtual void UpdateNeltoMode();
    virtual void OnFormatTimer();  // timer 5

    // Pieces the handlers share.
    int PingRouter(const std::string& ip);
    // Re-binds the client to `address` under the list lock; a held port
    // ends the program ("Port Reused!!!") once the lock is released.
    void Rebind(const std::string& address);
    void RebindLocked(const std::string& address, int& result);
    void PortReused();
    void CountMiss();
    std::string AdvanceAddressLocked();
    void ClearRouterEdits();
    void StopDiscovery();
    int ReadChannelFor(const std::string& model, std::string& channel,
                       const RouterHttpInfo& account);
    LogSink LogFn();

    BriskoEnvironment m_env;
    BriskoSettings m_settings;

    // Station data of the other handlers (card files, modes, formatting).
    int m_allocMode = 0;
    int m_ipCounter = 0;
    bool m_formatting = false;
    int m_rangeBegin = 0, m_rangeEnd = 0;
    std::vector<std::string> m_removableDrives;
    bool m_screenMode = false, m_neltoMode = false;
    int m_neltoDeviceNumber = 0;

    // The format run: its cards, the ticks of timer 5 and the jobs' reports
    // (written by the jobs' threads under their lock).
    struct FormatJobs {
        pl::CriticalSection lock;
        std::vector<std::string> running;                           // devices
        std::vector<std::pair<std::string, std::string>> failures;  // device, why
    };
    std::vector<Card> m_formatCards;
    std::string m_formatTarget;
    int m_formatTicks = 0;
    std::uint64_t m_formatStartMs = 0;
    std::shared_ptr<FormatJobs> m_formatJobs;

    // Guarded by the list lock.
    mutable pl::CriticalSection m_listLock;
    std::vector<std::string> m_localAddresses;
    std::vector<int> m_usableIndexes;
    std::size_t m_currentUsable = 0;
    std::shared_ptr<COrbetaIPCamEx> m_client;

    // Discovery thread's own.
    int m_missedReplies = 0;

    // Guarded by the record lock.
    mutable pl::CriticalSection m_recordLock;
    RouterRecord m_router;
    RouterHttpInfo m_account;
    bool m_connected = false;

    std::atomic<bool> m_stop{false};
    // 0 once the exit began: the router requests in flight end at once.
    std::atomic<int32_t> m_keepRunning{1};
    pl::Event m_stopEvent{true, false};
    std::unique_ptr<pl::WaitableTimer> m_searchTimer;
    std::shared_ptr<pl::Thread> m_thread;
    std::atomic<bool> m_pingerNotReadyShown{false};

    pl::ui::RichEdit m_log;
    pl::ui::ComboBox m_channelCombo;
    pl::ui::ComboBox m_neltoProcessCombo;
    pl::ui::Button m_appendImportCheck;
};

}  // namespace brisko
