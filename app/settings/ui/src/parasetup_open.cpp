// CParaSetup: construction, the opening sequence and the lock.
#include <string>

#include "common/logfile.h"
#include "common/ui/colortextstatic.h"
#include "common/windowmessages.h"
#include "pl/file.h"
#include "pl/ui/resources.h"
#include "pl/ui/services.h"
#include "pl/version.h"
#include "settings/listsections.h"
#include "settings/stationini.h"
#include "settings/ui/parasetup.h"
#include "settings/windowrules.h"
#include "settings_dialog.h"
#include "trimblanks.h"

using namespace pl;
using namespace pl::ui;
using namespace settings::res;

namespace {

namespace ipc = cfg::IPCChecParam;
namespace np = cfg::NewParam;
namespace sys = cfg::SystemSet;
using cfg::kSettingsWnd;

// Shorthands for reading one key on behalf of the settings window. On() leaves the decision of
// what counts as set to cfg::IsOn, while Exact() further down accepts one spelling, so the two
// must not be swapped without checking the stored values.
bool On(const cfg::Key& key) {
    return cfg::IsOn(key, kSettingsWnd);
}
int Int(const cfg::Key& key) {
    return cfg::ReadInt(key, kSettingsWnd);
}
std::string Text(const cfg::Key& key) {
    return cfg::ReadText(key, kSettingsWnd);
}
// Stricter than On(): just the text "true" counts. "1", "TRUE" or an empty value give false, so a
// lock key with another spelling does not enable its controls.
bool Exact(const cfg::Key& key) {
    return Text(key) == "true";
}

// Linear search by exact name. An unknown name gives nullptr, which both fill functions treat as
// nothing to add. The pointer refers to an entry of the shared section table, so the caller must
// not delete it.
const cfg::ListSection* ListByName(std::string_view name) {
    for (const cfg::ListSection* list : cfg::AllListSections()) {
        if (list->name == name) {
            return list;
        }
    }
    return nullptr;
}

}  // namespace

// Sets up what can exist before the window does: the paths, the handler map and the edition label
// object. The label is attached to its control later, in BindControls(), and OnInitDialog() reads
// the three paths again.
CParaSetup::CParaSetup(Wnd* parent)
    : Dialog(kParaSetupDialog, parent), m_editionLabel(std::make_unique<CColorText_Static>()) {
    m_strIniPath = cfg::StationIniPath();
    m_strConfDir = cfg::ModelConfDir();
    m_strIDBelongDir = cfg::IdBelongDir();
    MapHandlers();
}

// Destroying the label through its unique_ptr needs the complete type CColorText_Static, which
// this source file includes.
CParaSetup::~CParaSetup() = default;

int CParaSetup::Afx(std::string_view text, UINT flags) {
    return AfxMessageBox(text, flags);
}

// Ties the members to their controls. It has to run after Dialog::OnInitDialog() and before the
// loaders, because they fill and select through these members. IDC_IRTOALARMLIST has no member
// here; LoadTestItems() fetches that list by its id.
void CParaSetup::BindControls() {
    Bind(IDC_DEVTYPE, m_cbDevType);
    Bind(IDC_DEVIP, m_cbDevIP);
    Bind(IDC_WIRELESS, m_cbWireless);
    Bind(IDC_SOUNDTYPE, m_cbSoundType);
    Bind(IDC_DEVPORT, m_cbDevPort);
    Bind(IDC_SHOWAREA, m_cbShowArea);
    Bind(IDC_AUDIOSTREAM, m_cbAudioStream);
    Bind(IDC_PIRTRIGGER, m_cbPirTrigger);
    Bind(IDC_WHITELIGHTTYPE, m_cbWhiteLightType);
    Bind(IDC_INFRAREDTYPE, m_cbInfraredType);
    Bind(IDC_ROUTERIP, m_cbRouterIP);
    Bind(IDC_INSTALLTYPE, m_cbInstallType);
    Bind(IDC_LIGHTCTRL, m_cbLightCtrl);
    Bind(IDC_LABELLIST, m_cbLabel);
    Bind(IDC_ANTENNA, m_cbAntenna);
    Bind(IDC_APPLIST, m_cbAppList);
    Bind(IDC_MAKER, m_cbMaker);
    Bind(IDC_MAKERCODE, m_cbMakerCode);
    Bind(IDC_DEALER, m_cbDealer);
    Bind(IDC_DEALERCODE, m_cbDealerCode);
    Bind(IDC_BATTERYSHOWLIST, m_cbBatteryShow);
    Bind(IDC_ROUTERTYPE, m_cbRouterType);
    Bind(IDC_RECORDSTREAMLIST, m_cbRecordStream);
    Bind(IDC_CLOUDSIMLIST, m_cbCloudSim);
    Bind(IDC_ALARMLIGHTTYPE, m_cbAlarmLightType);
    Bind(IDC_WMACBURN, m_chkWmacBurn);
    Bind(IDC_BATCHNO, m_edBatchNo);
    m_editionLabel->Attach(*this, IDC_EDITION);
}

// Copies the captions of the dialog template to the controls. Entries with a null or empty text
// are skipped, so such a control keeps what it shows.
void CParaSetup::ApplyTexts() {
    for (const CtlSpec& spec : Template().controls) {
        if (spec.text != nullptr && spec.text[0] != '\0') {
            SetDlgItemText(spec.id, spec.text);
        }
    }
    // These two captions are set after the loop, so they win over whatever the template holds for
    // the same controls.
    SetDlgItemText(IDC_DOV, "DOV");
    SetDlgItemText(IDC_WKB, "WKB");
}

// Opening sequence. Controls are bound first, then captions and paths are set, then three loaders
// run with the same device type index t. Their order matters: LoadLists() overrules the wired
// network tick made by LoadTestItems(), and LoadCustomisations() reads the 4G box that
// LoadTestItems() ticked, applies the lock and ends with the platform login.
bool CParaSetup::OnInitDialog() {
    Dialog::OnInitDialog();
    BindControls();
    QImage icon = LoadIcon(IDI_MAINFRAME);
    if (!icon.isNull()) {
        SetIcon(icon);
    }
    // Title.
    std::string version;
    GetModuleProductVersion(version);
    // The title is kept in a member because UpdateLoginTitle() later builds the window text from
    // it and adds the login state.
    m_strTitle = cfg::SettingsWindowTitle(version);
    SetWindowText(m_strTitle);
    m_bModelFileRule = true;
    ApplyTexts();
    // Paths.
    m_strConfDir = cfg::ModelConfDir();
    m_strIniPath = cfg::StationIniPath();
    m_strIDBelongDir = cfg::IdBelongDir();
    // A missing station file is reported but does not stop the opening; the loaders below still
    // run with whatever the reads return.
    if (!pl::FileExists(m_strIniPath)) {
        Afx("配置文件不存在！请检查后 重启软件重试！");
    }
    ShowBelongCheckBanner();
    const std::string lastConf = cfg::ReadText(cfg::FAST_CONF::lastConf, kSettingsWnd);
    // Names of up to five bytes are not shown: "a.ini" (5) leaves the field as it is, "ab.ini" (6)
    // is displayed.
    if (lastConf.size() > 5) {
        SetDlgItemText(IDC_MODELCONF, lastConf);
    }
    // Read once and handed to all three loaders, so they work from the same device type even
    // though the combo box is selected later, in LoadLists().
    const int t = Int(ipc::iDeviceTypeIndex);
    LoadTestItems(t);
    LoadLists(t);
    LoadCustomisations(t);
    return true;
}

// Restores the test boxes from the station settings and sets the controls that depend on them.
// Dependent states are mostly read back with Checked(), so each must follow the Tick() of its box.
// Device type 2 gets special treatment: several tests are disabled for it, and some are also
// unticked whatever the file says.
void CParaSetup::LoadTestItems(int t) {
    Tick(IDC_DEVID, On(ipc::bDevID));
    // The box shows the stored state but cannot be changed by the engineer; the encryption box
    // below is handled the same way.
    Enable(IDC_DEVID, false);
    Tick(IDC_LABELID, On(ipc::bLabelID));
    Tick(IDC_VERSION, On(ipc::bDevVersion));
    // Loading is not a click, so the handler is called directly to run its follow-up for the state
    // just loaded. The Wi-Fi MAC box further down does the same.
    OnBnClickedVersion();
    Tick(IDC_WIREDNIC, On(ipc::bNetwork));
    Tick(IDC_SDCARD, On(ipc::bSDCard));
    Enable(IDC_SDCARD, t != 2);
    Tick(IDC_WIFIMODULE, On(ipc::bWIFIModule));
    Tick(IDC_NETWIFI, On(ipc::bNetWIFIModule));
    Tick(IDC_RTC, On(ipc::bRTC));
    Tick(IDC_RTCTEST, On(ipc::bRTCTest));
    Tick(IDC_RESETKEY, On(ipc::bResetKey));
    Tick(IDC_CALLKEY, On(ipc::bCallKey));
    Tick(IDC_SCANCODE, On(ipc::bScanCode));
    Tick(IDC_AUDIO, On(ipc::bAudio));
    Enable(IDC_AUDIO, t != 2);
    Tick(IDC_PIR, On(ipc::bPIR));
    Tick(IDC_PIRDEBUG, On(ipc::bPIRdebug));
    // Must come after the two ticks above, since it overrules the stored values: with t = 2 and
    // both keys on, both boxes still end up clear and disabled.
    if (t == 2) {
        Tick(IDC_PIRDEBUG, false);
        Tick(IDC_PIR, false);
    }
    Enable(IDC_PIRDEBUG, t != 2);
    Enable(IDC_PIR, t != 2);
    Tick(IDC_ENCRYPTION, On(ipc::bEncryptionChip));
    Enable(IDC_ENCRYPTION, false);
    Tick(IDC_RECOVERY, On(ipc::bRecoveryFactory));
    Tick(IDC_CHANGESOUND, On(ipc::bChangeSound));
    Show(IDC_SOUNDTYPE, Checked(IDC_CHANGESOUND));
    // One row for each OEM light: its box, the key of the box, the list for the active level and
    // the key of the selected index. The pointers refer to constants and members that outlive the
    // local table.
    struct LightRow {
        int box;
        const cfg::Key* key;
        ComboBox* list;
        const cfg::Key* index;
    };
    const LightRow lights[] = {
        {IDC_WHITELIGHT, &ipc::bOemWhiteLight, &m_cbWhiteLightType, &ipc::iOemWhitrLightTypeIndex},
        {IDC_ALARMLIGHT, &ipc::bOemAlarmLight, &m_cbAlarmLightType, &ipc::iOemAlarmLightTypeIndex},
        {IDC_INFRARED, &ipc::bOemInfraRed, &m_cbInfraredType, &ipc::iOemInFraRedTypeIndex},
    };
    for (const LightRow& row : lights) {
        Tick(row.box, On(*row.key));
        // The level list is visible only while its box is ticked, but it is filled and selected
        // either way, so it is ready when it is shown later.
        row.list->ShowWindow(Checked(row.box) ? SW_SHOW : SW_HIDE);
        // Emptied first, so that a repeated load does not double the two entries. Index 0 is the
        // low level and index 1 the high level; the stored index is passed on as read.
        row.list->ResetContent();
        row.list->AddString("低电平");
        row.list->AddString("高电平");
        row.list->SetCurSel(Int(*row.index));
    }
    Tick(IDC_LED, On(ipc::bLed));
    Tick(IDC_RECKEY, On(ipc::bRecKey));
    Tick(IDC_STITCHING, On(ipc::bStitching));
    // Same rule as for PIR: for type 2 the stored tick is dropped and the box is disabled.
    if (t == 2) {
        Tick(IDC_STITCHING, false);
        Enable(IDC_STITCHING, false);
    }
    Tick(IDC_WIFIMAC, On(ipc::bwifimac));
    OnBnClickedWifiMac();
    Tick(IDC_PRINT, On(ipc::bPrint));
    Enable(IDC_PRINTSETUP, Checked(IDC_PRINT));
    Tick(IDC_BLUETOOTH, On(ipc::bTestBluetooth));
    Tick(IDC_BATTERY, On(ipc::bTestBattery));
    Tick(IDC_GSENSOR, On(ipc::bTestGSensor));
    Tick(IDC_CARD4G, On(ipc::bTest4G));
    // ICCID upload depends on the 4G test, so the box can be changed only while 4G is ticked. Its
    // stored tick is restored below even when it is disabled.
    Enable(IDC_ICCID, Checked(IDC_CARD4G));
    Load4GRevisionList();
    Tick(IDC_ICCID, On(ipc::bUploadICCIDIMEI));
    Tick(IDC_WKB, On(np::bWKB));
    // The box is shown only when its key is on, so on other stations the engineer does not see the
    // option at all. The next box follows the same pattern, but tests for the number 1 instead of
    // using On().
    Show(IDC_WKB, Checked(IDC_WKB));
    const bool tuya = Int(np::bTUYA) == 1;
    Tick(IDC_TUYA, tuya);
    Show(IDC_TUYA, tuya);
    Tick(IDC_DELRECORDS, On(ipc::bSDVideoDel));
    Tick(IDC_FORMATSD, On(ipc::bSDFormat));
    // Deleting the recordings and formatting the card exclude each other here. If both keys are
    // on, formatting wins and the delete box is cleared, so this check has to follow both ticks.
    if (Checked(IDC_FORMATSD)) {
        Tick(IDC_DELRECORDS, false);
    }
    Tick(IDC_ALIYUN, On(ipc::bLinkvisualDev));
    // One row for each box with a two-entry list. The order of the texts gives the stored index
    // its meaning and differs between rows: index 0 is "开启" for the battery display but "关闭" for
    // the cloud SIM. Swapping first and second would turn around the settings already stored.
    struct PairRow {
        int box;
        const cfg::Key* key;
        ComboBox* list;
        const char* first;
        const char* second;
        const cfg::Key* index;
        bool showWithBox;
    };
    const PairRow pairs[] = {
        {IDC_BATTERYSHOW, &ipc::bPowerShow, &m_cbBatteryShow, "开启", "关闭", &ipc::iPowerShowIndex,
         true},
        {IDC_CLOUDSIM, &ipc::bCloudShow, &m_cbCloudSim, "关闭", "开启", &ipc::iCloudSimID, true},
        {IDC_IRTOALARM, &ipc::bIRToAlarm, nullptr, "是", "否", &ipc::iIRToAlarmIndex, false},
        {IDC_RECORDSTREAM, &ipc::bVideoStreamSet, &m_cbRecordStream, "主码流", "子码流",
         &ipc::iVideoStreamSetIndex, true},
    };
    for (const PairRow& row : pairs) {
        Tick(row.box, On(*row.key));
        // The IR-to-alarm row has no bound member, so its list is wrapped from the control's
        // window handle. For the other rows the copy addresses the same control as the member, so
        // filling the copy fills the visible list.
        ComboBox list =
            row.list != nullptr ? *row.list : ComboBox(GetDlgItem(IDC_IRTOALARMLIST).GetSafeHwnd());
        // The IR-to-alarm list keeps its visibility whatever its box says; the other lists are
        // shown or hidden with theirs.
        if (row.showWithBox) {
            list.ShowWindow(Checked(row.box) ? SW_SHOW : SW_HIDE);
        }
        list.ResetContent();
        list.AddString(row.first);
        list.AddString(row.second);
        // Anything but 1 selects the first entry, so a stray value such as 5 or -1 cannot leave
        // the list without a selection.
        list.SetCurSel(Int(*row.index) == 1 ? 1 : 0);
    }
    Tick(IDC_CAPABILITIES, Int(cfg::Capabilities::iSetCapabilities) == 1);
    Tick(IDC_RELEASEDATE, On(np::bReleaseDate));
    Show(IDC_RELEASEDATETEXT, Checked(IDC_RELEASEDATE));
    // The stored date is filled in only while its field is visible.
    if (Checked(IDC_RELEASEDATE)) {
        SetDlgItemText(IDC_RELEASEDATETEXT, Text(np::ReleaseDate));
    }
    m_chkWmacBurn.SetCheck(On(ipc::bBurnWMAC) ? BST_CHECKED : BST_UNCHECKED);
    // The batch number and its label can be used only with WMAC burning ticked, and the stored
    // number is loaded only in that case.
    Enable(IDC_LBL_BATCHNO, Checked(IDC_WMACBURN));
    Enable(IDC_BATCHNO, Checked(IDC_WMACBURN));
    if (Checked(IDC_WMACBURN)) {
        m_edBatchNo.SetWindowText(Text(ipc::WMacBatchNo));
    }
}

// Fills the lists, then selects the stored entries; a selection by index needs its entries in
// place first. FillComboFromSection() appends without clearing, so lists that need emptying are
// reset explicitly. Must run after LoadTestItems(), because it may take back the wired network
// tick.
void CParaSetup::LoadLists(int t) {
    FillComboFromSection("PDeviceType", m_cbDevType);
    FillComboFromSection("PDeviceIPs", m_cbDevIP);
    FillComboFromSection("PDevicePorts", m_cbDevPort);
    FillComboFromSection("PWirelessConnect", m_cbWireless);
    FillComboFromSection("PShowArea", m_cbShowArea);
    FillComboFromSection("ChangeSoundType", m_cbSoundType);
    FillComboFromSection("PAVFreame", m_cbAudioStream);
    FillComboFromSection("PIRtrigger", m_cbPirTrigger);
    FillComboFromSection("DeviceInstallType", m_cbInstallType);
    FillComboFromSection("LightCtrl", m_cbLightCtrl);
    LoadLabelList();
    // This list has fixed texts instead of a section. Its selection is made later, in
    // LoadCustomisations(), from nCheckRSSIDevice.
    m_cbRouterType.ResetContent();
    m_cbRouterType.AddString("产测路由器");
    m_cbRouterType.AddString("家用路由器");
    FillComboFromSection("DeviceAntenna", m_cbAntenna);
    m_cbAntenna.SetCurSel(0);
    m_cbDevType.SetCurSel(t);
    // Type 0 has no wired network test: the tick is removed even if it was stored as on, and the
    // wireless list becomes available instead. For the other types it is the reverse, and the
    // stored tick stays.
    const bool pureWireless = t == 0;
    Enable(IDC_LBL_WIRELESS, pureWireless);
    Enable(IDC_WIRELESS, pureWireless);
    if (pureWireless) {
        Tick(IDC_WIREDNIC, false);
        Enable(IDC_WIREDNIC, false);
    } else {
        Enable(IDC_WIREDNIC, true);
    }
    const int w = Int(ipc::iWirelessConnectIndex);
    m_cbWireless.SetCurSel(w);
    // Address and port apply unless the device is type 3, or type 0 with wireless mode 1. So t =
    // 0, w = 0 gives true, t = 0, w = 1 gives false, t = 1, w = 1 gives true, and t = 3 gives
    // false for every w.
    const bool ipPort = !((t == 0 && w == 1) || t == 3);
    Enable(IDC_LBL_DEVIP, ipPort);
    Enable(IDC_LBL_DEVPORT, ipPort);
    Enable(IDC_DEVPORT, ipPort);
    // DevIP is not loaded: the list shows the discovery mode.
    m_cbDevIP.SetWindowText("SmartMode");
    m_cbRouterIP.SetWindowText(Text(ipc::sIPCRounterIP));
    m_cbDevPort.SetWindowText(Text(ipc::DevPort));
    m_cbAntenna.SetCurSel(Int(ipc::Antenna));
    m_cbSoundType.SetCurSel(Int(ipc::iSoundTypeIndex));
    // Type 2 is held at entry 1 whatever index is stored.
    m_cbShowArea.SetCurSel(t == 2 ? 1 : Int(ipc::iShowAreaIndex));
    Tick(IDC_PHOTOSENSOR, Int(cfg::AdvancedOEM::bHavePR) == 1);
    m_cbInstallType.SetCurSel(Int(np::installType));
    m_cbLightCtrl.SetCurSel(Int(np::lightCtrlType));
    Tick(IDC_YTCTRL, Int(np::bYTCtrl) == 1);
    Tick(IDC_MCKEY, Int(np::bMCKey) == 1);
    const std::string wiredMac = Text(ipc::wiredbeginmac);
    SetDlgItemText(IDC_WIREDMAC, wiredMac);
    // Field and label appear only when a starting MAC is stored; an empty value hides both.
    Show(IDC_WIREDMAC, !wiredMac.empty());
    Show(IDC_LBL_WIREDMAC, !wiredMac.empty());
    Tick(IDC_WHITELIGHTTEST, Int(np::bWhiteLight) == 1);
    Tick(IDC_ALARMLIGHTTEST, Int(np::bAlarmLight) == 1);
    // No stored choice is read for the audio stream; each opening starts at the first entry. The
    // PIR trigger at the end of the function behaves the same.
    m_cbAudioStream.SetCurSel(0);
    // For type 2 the area, audio stream and PIR trigger controls are disabled together with their
    // labels, and the area is again set to entry 1.
    if (t == 2) {
        for (int id : {IDC_LBL_SHOWAREA, IDC_SHOWAREA, IDC_LBL_AUDIOSTREAM, IDC_AUDIOSTREAM,
                       IDC_LBL_PIRTRIGGER, IDC_PIRTRIGGER}) {
            Enable(id, false);
        }
        m_cbShowArea.SetCurSel(1);
    }
    m_cbPirTrigger.SetCurSel(0);
}

// Last loading stage: customer settings, router and ID ownership, then the lock, the OEM check and
// the login. Later steps overrule earlier ones on the same controls, so the order is part of the
// behaviour.
void CParaSetup::LoadCustomisations(int /*t*/) {
    Tick(IDC_ADVANCED, On(cfg::AdvancedOEM::badvanced));
    Tick(IDC_CUSTOMVOICE, On(cfg::Customvoice::bcustomvoice));
    Tick(IDC_PTZSET, On(cfg::YTParamSet::bYTParam));
    // Any value other than 0 selects the home router (entry 1); 0 selects the production test
    // router. The selection comes before UpdateRouterControls(), so the update meets the loaded
    // state.
    m_cbRouterType.SetCurSel(Int(ipc::nCheckRSSIDevice) != 0 ? 1 : 0);
    UpdateRouterControls();
    UpdateNetWifiControls();
    SetDlgItemText(IDC_CUSTOMERNAME, Text(cfg::CloudStorage::customerName));
    OnEnChangeCustomerName();
    Tick(IDC_EXTENDCODE, Int(ipc::bUseExtendUID) == 1);
    m_bLinkEditing = false;
    LoadAppLinkSettings();
    Tick(IDC_IRLIGHTTEST, Int(np::bInfraRedLight) == 1);
    // Inverted key: the box means automatic switch-off, while the value 1 clears it. A stored 0
    // therefore shows a tick.
    Tick(IDC_WLIGHTAUTOOFF, Int(np::bOnOffModeWhiteLight) != 1);
    ShowSignalStandard();
    LoadIdBelongSettings();
    UpdateWifiSearchControls(true);
    m_strIDBelongSever = Text(ipc::IDBelongSever);
    WriteLogPair("ID归属服务器域名", m_strIDBelongSever);
    // With the 4G test on, the extended code is forced on. This has to come after the tick from
    // bUseExtendUID above, which would otherwise undo it.
    if (Checked(IDC_CARD4G)) {
        Tick(IDC_EXTENDCODE, true);
    }
    if (Checked(IDC_IDBELONG)) {
        Enable(IDC_MAKER, true);
        Enable(IDC_DEALER, true);
    }
    // Every opening starts locked; an earlier unlock does not carry over. The rules are applied
    // only when bSettingsDisable is exactly "true"; otherwise the controls keep the states the
    // loaders gave them.
    m_bUnlocked = false;
    if (Exact(sys::bSettingsDisable)) {
        Enable(IDC_UNLOCK, true);
        ApplyLockRules();
    }
    std::string message, fieldName, server;
    // A failed check without a message passes silently; the opening continues in either case.
    if (!CheckOemDefaults(message, fieldName, server) && !message.empty()) {
        Afx(message);
    }
    // The reset must come first: PlatformLogin() returns at once while m_bLoggedIn is set, and its
    // dealer request uses the server address loaded by the reset. The login comes last because it
    // searches and extends maker and dealer lists, and may disable the maker list enabled above.
    ResetPlatformLogin();
    PlatformLogin(true);
}

// Appends the items of a section to a list. The ComboBox is passed by value but still addresses
// the caller's control. A section name missing from the table leaves the list unchanged and
// reports nothing, so a typing error in a name shows up as a list without its entries.
void CParaSetup::FillComboFromSection(std::string_view section, ComboBox list) {
    const cfg::ListSection* known = ListByName(section);
    if (known == nullptr) {
        return;
    }
    for (const std::string& item : cfg::ReadListItems(*known)) {
        list.AddString(item);
    }
}

// Fills two lists in step, so that one index means the same entry in both: an entry "A1" with
// value "Foo" puts "Foo" in values and "A1" in keys at the same position. Code that adds to one
// list must add to the other as well.
void CParaSetup::FillComboPairFromSection(std::string_view section, ComboBox values,
                                          ComboBox keys) {
    const cfg::ListSection* known = ListByName(section);
    if (known == nullptr) {
        return;
    }
    for (const cfg::ListEntry& entry : cfg::ReadListEntries(*known)) {
        const std::string key = TrimBlanks(entry.key);
        const std::string value = TrimBlanks(entry.value);
        // An entry with a blank key or value is left out of both lists. Adding just the half that
        // exists would shift all later pairs against each other.
        if (key.empty() || value.empty()) {
            continue;
        }
        values.AddString(value);
        keys.AddString(key);
    }
}

// Selects the stored label, but falls back to entry 0, which stands for no label, when the stored
// index has no text. For example, a stored 7 selects entry 0 if label 7 has been removed from the
// file.
void CParaSetup::LoadLabelList() {
    m_cbLabel.ResetContent();
    FillComboFromSection("LablePrint", m_cbLabel);
    int i = Int(np::lablePrintIndex);
    if (cfg::ReadText(cfg::LablePrint::lable, i, kSettingsWnd).empty()) {
        i = 0;
    }
    m_cbLabel.SetCurSel(i);
}

// Sets the controls for the locked or unlocked window in three steps. The ID ownership controls
// follow m_bUnlocked alone, the fixed table is disabled in both states, and the groups need the
// unlock as well as their own key. It changes only whether controls can be used, not their ticks
// or selections.
void CParaSetup::ApplyLockRules() {
    const bool u = m_bUnlocked;
    for (int id : {IDC_IDBELONG, IDC_MAKERCODE, IDC_DEALERCODE}) {
        Enable(id, u);
    }
    static constexpr int kAlwaysLocked[] = {IDC_DEVTYPE,
                                            IDC_DEVIP,
                                            IDC_DEVPORT,
                                            IDC_WIRELESS,
                                            IDC_ANTENNA,
                                            IDC_DOV,
                                            IDC_WKB,
                                            IDC_TUYA,
                                            IDC_DEVID,
                                            IDC_VERSION,
                                            IDC_ENCRYPTION,
                                            IDC_WIREDNIC,
                                            IDC_SDCARD,
                                            IDC_RTC,
                                            IDC_WIFIMODULE,
                                            IDC_LED,
                                            IDC_PIR,
                                            IDC_AUDIO,
                                            IDC_RECKEY,
                                            IDC_RESETKEY,
                                            IDC_STITCHING,
                                            IDC_WIFIMAC,
                                            IDC_YTCTRL,
                                            IDC_MCKEY,
                                            IDC_WHITELIGHTTEST,
                                            IDC_ALARMLIGHTTEST,
                                            IDC_BLUETOOTH,
                                            IDC_BATTERY,
                                            IDC_GSENSOR,
                                            IDC_CARD4G,
                                            IDC_ATI4G,
                                            IDC_ATI4GLIST,
                                            IDC_LABELID,
                                            IDC_DELRECORDS,
                                            IDC_FORMATSD,
                                            IDC_IRLIGHTTEST,
                                            IDC_WLIGHTAUTOOFF,
                                            IDC_MACCHECK,
                                            IDC_WIREDMAC,
                                            IDC_CALLKEY,
                                            IDC_SCANCODE,
                                            IDC_RECOVERY,
                                            IDC_PHOTOSENSOR,
                                            IDC_DANA,
                                            IDC_CUSTOMVOICE,
                                            IDC_INSTALLTYPE,
                                            IDC_LIGHTCTRL,
                                            IDC_IRTOALARM,
                                            IDC_IRTOALARMLIST,
                                            IDC_CLOUDSIMLIST,
                                            IDC_WMACBURN,
                                            IDC_BATCHNO,
                                            IDC_SHOWAREA,
                                            IDC_AUDIOSTREAM,
                                            IDC_PIRTRIGGER,
                                            IDC_PIRDEBUG,
                                            IDC_RTCTEST,
                                            IDC_EXTENDCODE,
                                            IDC_ALIYUN,
                                            IDC_APPDOWNLOAD,
                                            IDC_APPLIST,
                                            IDC_EDITLINK};
    // Must run before the group loop: IDC_CLOUDSIMLIST is in both tables, and the later loop
    // decides. Unlocked and with bCloudCardModeEnabled "true", that list ends up enabled.
    for (int id : kAlwaysLocked) {
        Enable(id, false);
    }
    // The controls that one permission key releases together. ids only refers to the array behind
    // its braces, which lives as long as the groups table; a Group must not be copied out of this
    // function.
    struct Group {
        const cfg::Key* key;
        std::initializer_list<int> ids;
    };
    const Group groups[] = {
        {&sys::bWifiSignalEditEnabled, {IDC_SIGNAL}},
        {&sys::bRouterTypeEnabled, {IDC_ROUTERTYPE, IDC_ROUTERIP}},
        {&sys::bSearchAPTestWifiEnabled, {IDC_WIFISEARCH}},
        {&sys::bLanguagEnabled, {IDC_CHANGESOUND, IDC_SOUNDTYPE}},
        {&sys::bAdvancedParamEnabled, {IDC_ADVANCED}},
        {&sys::bYTParamEnabled, {IDC_PTZSET}},
        {&sys::bWLightSetEnabled, {IDC_WHITELIGHT, IDC_WHITELIGHTTYPE}},
        {&sys::bIRLightSetEnabled, {IDC_INFRARED, IDC_INFRAREDTYPE}},
        {&sys::bALightSetEnabled, {IDC_ALARMLIGHT, IDC_ALARMLIGHTTYPE}},
        {&sys::bCAPSetEnabled, {IDC_CAPABILITIES}},
        {&sys::bBatterySetEnabled, {IDC_BATTERYSHOW, IDC_BATTERYSHOWLIST}},
        {&sys::bVideoStreamEnabled, {IDC_RECORDSTREAM, IDC_RECORDSTREAMLIST}},
        {&sys::bCloudCardModeEnabled, {IDC_CLOUDSIM, IDC_CLOUDSIMLIST}},
    };
    for (const Group& group : groups) {
        // Both conditions are needed. Unlocked with bYTParamEnabled "true" enables the PTZ box;
        // the same key set to "1", or a locked window, disables it. Groups that fail are actively
        // disabled, so a second call also takes back an earlier release.
        const bool on = Exact(*group.key) && u;
        for (int id : group.ids) {
            Enable(id, on);
        }
    }
}
