// settings/ui/parasetup.h - CParaSetup, the station's settings window.
//
// Runs once, modally, at start-up before the main window exists: the
// engineer checks the station's configuration (connection, test items,
// device control, customisations, labels, identity ownership) loaded from
// Quorvex.ini, and OK checks it, asks its confirmations, writes the file,
// the check options and the camera credential and ends with IDOK. Every
// failed check or declined confirmation keeps the window open; what was
// written before a stop inside the save stays written. Cancel and the close
// box write only the closing signal and end with IDCANCEL. Enter and Escape
// never end the window.
//
// The window's parts live in one source file each: opening (the loading and
// the lock), the small handlers, the further handlers, OK and Cancel, and the
// hook points. Sub-windows and the platform, model-import and MES parts plug
// in through the virtual hooks below; their default bodies keep the window
// usable without them (nothing opened, checks that pass). GUI thread only.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "pl/ui/controls.h"
#include "pl/ui/dialog.h"
#include "platform/idbelonguploader.h"

class CColorText_Static;
class CCheckOptions;
class CheckedSave;
namespace cfg {
struct MesSettings;
}
namespace modelconf {
class ModelFile;
}

class CParaSetup : public pl::ui::Dialog {
  public:
    explicit CParaSetup(pl::ui::Wnd* parent = nullptr);
    ~CParaSetup() override;

    // --- shared with the model import and the ownership parts ------------------------
    void FillComboFromSection(std::string_view section, pl::ui::ComboBox list);
    void FillComboPairFromSection(std::string_view section, pl::ui::ComboBox values,
                                  pl::ui::ComboBox keys);
    void LoadLabelList();
    void ApplyLockRules();
    void EnableDeviceControlGroup(bool on);
    void LoadPrintSettings(CCheckOptions& options);
    bool ConfirmDeviceType();

    // Handlers, callable without a notification (the model import runs them).
    void OnBnClickedVersion();
    void OnBnClickedWifiModule();
    void OnBnClickedRtc();
    void OnBnClickedPirDebug();
    void OnBnClickedChangeSound();
    void OnCbnSelchangeDeviceType();
    void OnCbnSelchangeWirelessConnect();
    void OnBnClickedBrowse();
    void OnBnClickedRtcTest();
    void OnBnClickedWifiMac();
    void OnBnClickedWhiteLight();
    void OnBnClickedInfrared();
    void OnBnClickedAlarmLight();
    void OnBnClicked4GCardTest();
    void OnBnClickedDeleteRecords();
    void OnBnClickedFormatSd();
    void OnBnClickedBatteryDisplay();
    void OnBnClickedCloudSimMode();
    void OnBnClickedRecordStream();
    void OnBnClickedReleaseDate();
    void OnBnClickedWmacBurn();
    void OnBnClickedAdvancedParam();
    void OnBnClickedPtzSet();
    void OnBnClickedCustomVoice();
    void OnBnClickedCapabilities();
    void OnBnClickedWifiSearch();
    void OnBnClickedNetWifiSearch();
    void OnBnClickedQueryExport();
    void OnBnClickedUnlock();
    void OnBnClickedNetWifiModule();
    void OnSelchangeAntenna();
    void OnSelchangeRouterType();
    void OnEnChangeCustomerName();
    int ShowSignalStandard();
    bool CheckSignalStandard();
    void UpdateWifiSearchControls(bool load);
    void UpdateNetWifiControls();
    void UpdateRouterControls();
    void OnBnClickedOk();
    void OnBnClickedCancel();

    // --- window state --------------------------------------------------------------------
    const std::string& Title() const { return m_strTitle; }
    const std::string& ModelFileDir() const { return m_strConfDir; }
    const std::string& ModelFilePath() const { return m_strConfPath; }
    bool Unlocked() const { return m_bUnlocked; }
    const std::string& IdBelongServer() const { return m_strIDBelongSever; }
    // The APP link's editing state: the flag, the button's caption and the
    // edit's access; ending it with `save` writes the trimmed link at once.
    void SetLinkEditing(bool edit, bool save);
    bool LinkEditing() const { return m_bLinkEditing; }
    void UpdateAppLinkControls();
    void ShowSelectedAppLink();
    int DeviceSonType() const { return m_nDeviceSonType; }
    void SetDeviceSonType(int type) { m_nDeviceSonType = type; }

  protected:
    bool OnInitDialog() override;
    void OnOK() override {}      // Enter never ends the window
    void OnCancel() override {}  // Escape neither; the close box comes in as WM_CLOSE
    void OnClose() override;
    void OnDestroy() override;
    bool OnCtlColor(pl::ui::CtlColor& color, pl::ui::Control control, int ctlType) override;

  public:
    bool PreTranslateMessage(pl::ui::Msg& msg) override;

  protected:
    // --- hook points (default bodies in parasetup_hooks.cpp) ----------------------------
    // Identity ownership and the installer-tool platform (parasetup_idbelong.cpp,
    // parasetup_platform.cpp).
    virtual void LoadIdBelongSettings();
    virtual void OnBnClickedIdBelong();
    virtual void OnSelchangeMaker();
    virtual void OnSelchangeDealer();
    virtual void OnBnClickedUpload();
    virtual void ResetPlatformLogin();
    virtual void PlatformLogin(bool autoLogin);
    virtual void OnBnClickedLogin();
    // Model configuration file import and its checks (the checks and the
    // APP link and 4G lists in parasetup_modelchecks.cpp, parasetup_applink.cpp).
    // A missing, non-regular or unreadable model file is refused with a box
    // (the import then changes nothing).
    virtual void ImportModelConf(const std::string& path);
    virtual void ImportIdBelongSet(const std::string& path);
    bool RefuseModelFile(const std::string& path);
    virtual void ShowBelongCheckBanner();
    // Empty text: passed. `server`/`fieldName` name the Lp2p server to confirm.
    virtual bool CheckOemDefaults(std::string& message, std::string& fieldName,
                                  std::string& server);
    virtual bool ConfirmCapabilityChecks();
    virtual void LoadAppLinkSettings();
    virtual bool SaveAppLinkSettings();
    virtual void Load4GRevisionList();
    virtual bool Save4GRevisionList();
    virtual void OnBnClickedAppDownload();
    virtual void OnSelchangeAppList();
    virtual void OnBnClickedEditLink();
    virtual void OnBnClicked4GAti();
    // Customisation sub-windows.
    virtual void OpenAdvancedOemWindow();
    virtual void OpenCustomVoiceWindow();
    virtual void OpenCapabilitiesWindow();
    // Settings periphery.
    virtual bool CheckMesConfig();
    virtual bool CheckMesLineStation();
    virtual void OpenWifiSignalWindow();
    virtual void OnTestPrint();
    virtual void OnEditLabel();
    virtual void OnOpenTapstall();
    // Record tools: the duplicate-ID removal window (Alt+K, kept by the
    // window; nullptr when not installed) and the test-record export.
    virtual std::unique_ptr<pl::ui::Dialog> CreateDelRepeatId();
    virtual void OpenTestDataExport();

    // --- members the later parts share -----------------------------------------------------
    std::string m_strIniPath;
    std::string m_strConfDir;   // model-file folder
    std::string m_strConfPath;  // the chosen model file
    std::string m_strIDBelongDir;
    std::string m_strIDBelongFile;
    std::string m_strTitle;
    bool m_bModelFileRule = false;
    bool m_bUnlocked = false;
    std::string m_strIDBelongSever;
    bool m_bLinkEditing = false;
    int m_nDeviceSonType = 0;
    // MES connection values, in the order of the check options' MES fields.
    std::string m_strHostName;
    bool m_bSyncToMES = false;
    std::string m_strMesConfigPath;
    std::string m_strApiServer;
    std::string m_strApiURL;
    std::string m_strDeviceId;
    std::string m_strStationName;
    std::string m_strGroupName;
    std::string m_strSFPStationName;
    std::string m_strSFPGroupName;
    std::string m_strLineName;
    bool m_bBeginStationCheck = false;
    bool m_bAfterStationCheck = false;
    bool m_bSFPBeginStationCheck = false;
    bool m_bSFPAfterStationCheck = false;
    bool m_bUploadLineName = false;
    bool m_bUploadStationName = false;

    // Bound controls.
    pl::ui::ComboBox m_cbDevType, m_cbDevIP, m_cbWireless, m_cbSoundType, m_cbDevPort, m_cbShowArea,
        m_cbAudioStream, m_cbPirTrigger, m_cbWhiteLightType, m_cbInfraredType, m_cbRouterIP,
        m_cbInstallType, m_cbLightCtrl, m_cbLabel, m_cbAntenna, m_cbAppList, m_cbMaker,
        m_cbMakerCode, m_cbDealer, m_cbDealerCode, m_cbBatteryShow, m_cbRouterType,
        m_cbRecordStream, m_cbCloudSim, m_cbAlarmLightType;
    pl::ui::Button m_chkWmacBurn;
    pl::ui::Edit m_edBatchNo;

    // Helpers for the parts.
    bool Checked(int id) const { return IsDlgButtonChecked(id) == pl::BST_CHECKED; }
    void Tick(int id, bool on) { CheckDlgButton(id, on ? pl::BST_CHECKED : pl::BST_UNCHECKED); }
    void Enable(int id, bool on) { GetDlgItem(id).EnableWindow(on); }
    void Show(int id, bool on) { GetDlgItem(id).ShowWindow(on ? pl::SW_SHOW : pl::SW_HIDE); }
    int DeviceTypeIndex() const { return m_cbDevType.GetCurSel(); }
    // A box with the program's name as caption.
    int Afx(std::string_view text, pl::UINT flags = pl::MB_OK);

    // --- identity ownership and the platform login ---------------------------------------
  public:
    // The login dialog's fields before and after a run.
    struct PlatformLoginRequest {
        bool loggedInMode = false;
        bool ownershipLogin = true;
        bool autoLogin = false;
        std::string account;
    };
    struct PlatformLoginResult {
        bool endedOk = false;
        bool loggedInMode = false;
        std::string account;
        std::string token;
        std::string makerCode;
        std::string makerName;
    };
    void SelectLastMakerDealer();
    void UploadIdBelongFile(const std::string& path);
    // The single upload: the window's own uploader with the address loaded at
    // opening; a box with the message when showMessage is set.
    bool UploadIdBelongData(const std::string& ids, std::string& message, int& code,
                            bool showMessage);
    int PostPlatformForm(std::string_view path, std::string_view body, std::string& data,
                         std::string& error);
    void UpdateLoginTitle(const std::string& account, bool loggedIn);
    bool FetchDealerList(const std::string& token, std::vector<std::string>& codes,
                         std::vector<std::string>& names);
    void AddDealer(const std::string& code, const std::string& name);
    bool LoggedIn() const { return m_bLoggedIn; }
    const std::string& PlatformAddress() const { return m_strPlatformAddr; }

  protected:
    // Runs the platform login dialog; until it is installed the default
    // reports an abandoned login.
    virtual PlatformLoginResult RunPlatformLoginDialog(const PlatformLoginRequest& request);

  private:
    void WipeLoginToken();

    bool m_bLoggedIn = false;
    std::string m_strAccount;
    std::string m_strLoginToken;  // memory only: never logged, shown or written
    std::string m_strMakerCodeByLogin;
    std::string m_strMakerNameByLogin;
    std::string m_strPlatformAddr;
    IdBelongUploader m_idBelongUploader;

  private:
    // Steps of the model import (parasetup_modelimport.cpp).
    void ImportBox(int id, int value, std::string_view section, std::string_view key,
                   bool enableOnOne);
    void ImportPanTilt(const modelconf::ModelFile& m);
    void ImportDisplayItems(const modelconf::ModelFile& m);
    void ImportTail(const modelconf::ModelFile& m);

    void BindControls();
    void MapHandlers();
    void ApplyTexts();
    // Device type 0 connects through the wireless choice and has no wired
    // network check (unticked); the other types the other way round.
    void EnableConnectionControls(int deviceType);
    void LoadTestItems(int deviceType);
    void LoadLists(int deviceType);
    void LoadCustomisations(int deviceType);
    bool SaveAll();
    bool SaveChecks();
    bool SaveConnection();
    bool SaveSignal();
    bool SaveRest();
    // A failed write: the box naming section and key; false.
    bool WriteFailed(std::string_view section, std::string_view key);
    // One of the line-server checks on the window's MES values: what the
    // check fills in comes back to the window, its message in a box.
    bool RunMesCheck(bool (*check)(cfg::MesSettings& mes, std::string& message));

    // The writes of the model import that runs now (nullptr between
    // imports): the ownership step's list lines join them, so one failure is
    // named once and no later success is claimed.
    CheckedSave* m_pImportWrites = nullptr;
    std::unique_ptr<CColorText_Static> m_editionLabel;
    std::unique_ptr<pl::ui::Dialog> m_pDelRepeatId;
    std::unique_ptr<pl::ui::Dialog> m_pBluetooth;
    int m_nClickParamAtOk = 0;
};
