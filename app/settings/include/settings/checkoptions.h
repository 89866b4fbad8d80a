// settings/checkoptions.h - CCheckOptions, the station's in-memory test
// configuration: which test items run, which customisations apply, the label
// printer layout and the line-server (MES) values.
//
// There is exactly one, reached through GetCheckOptions(). The program calls
// GetCheckOptions() first thing in main, so the record is built before
// anything else; it is a function-local static rather than a global because
// its constructor reads Quorvex.ini, whose folder is not known to static
// initialisation order.
//
// Construction: every text empty and every other field 0; then the nine main
// switches bDevID, bLabelID, bEncryptionChip, bWIFIModule, bNetWIFIModule,
// bResetKey, bCallKey, bPrint, bScanCode of [IPCChecParam] are read in this
// order (256-byte texts, default "true") and set to 1 only when the text is
// exactly "true" ("TRUE" leaves 0). Nothing else is read: the settings
// window's OK fills every other field (and re-reads the nine) before any
// test starts. The record holds no paths; the INI and model folder paths are
// cfg::StationIniPath() and cfg::ModelConfDir().
//
// Threads: no lock. All writes (the settings window's OK, on the UI thread
// at start-up, before the main window, the device manager's threads and the
// sessions exist) precede all reads (main window, sessions' initialisation
// and test threads), and nothing writes it afterwards.
//
// Switches are 1 on / 0 off and positions 0-based, both 32-bit; the MES
// switches are single bytes. Fields keep the names the station uses for them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

class CCheckOptions {
  public:
    // Reads the nine switches from the station's Quorvex.ini.
    CCheckOptions();
    // The same from another file (tests).
    explicit CCheckOptions(std::string_view iniPath);

    std::string LabelPrinterModel;
    std::string sPrintDevModel;
    std::string sRightstr;
    std::int32_t bLabelID = 0;
    std::int32_t bDevID = 0;
    std::int32_t bDevVersion = 0;
    std::int32_t bNetwork = 0;
    std::int32_t bSDCard = 0;
    std::int32_t bWIFIModule = 0;
    std::int32_t bNetWIFIModule = 0;
    std::int32_t bRTC = 0;
    std::int32_t bRTCTest = 0;
    std::int32_t bResetKey = 0;
    std::int32_t bCallKey = 0;
    std::int32_t bAudio = 0;
    std::int32_t bPIR = 0;
    std::int32_t bPIRdebug = 0;
    std::int32_t bEncryptionChip = 0;
    std::int32_t bRecoveryFactory = 0;
    std::int32_t bPrint = 0;
    std::int32_t bPrintPaperIndex = 0;
    std::int32_t iWirelessConnectIndex = 0;
    std::int32_t bChangeSound = 0;
    std::int32_t iSoundTypeIndex = 0;
    std::int32_t bLed = 0;
    std::int32_t iDeviceTypeIndex = 0;
    std::int32_t bRecKey = 0;
    std::int32_t bStitching = 0;
    std::int32_t iShowAreaIndex = 0;
    std::int32_t iAudioStreamIndex = 0;  // kept in memory only, no key
    std::int32_t bwifimac = 0;
    std::int32_t bOemWhiteLight = 0;
    std::int32_t iOemWhitrLightTypeIndex = 0;
    std::int32_t bOemAlarmLight = 0;
    std::int32_t iOemAlarmLightTypeIndex = 0;
    std::int32_t bOemInFraRed = 0;
    std::int32_t iOemInFraRedTypeIndex = 0;
    std::int32_t bPowerShow = 0;
    std::int32_t iPowerShowIndex = 0;
    std::int32_t bIRToAlarm = 0;
    std::int32_t iIRToAlarmIndex = 0;
    std::int32_t bVideoStreamSet = 0;
    std::int32_t iVideoStreamSetIndex = 0;
    std::int32_t bCloudShow = 0;
    std::int32_t iCloudSimID = 0;
    std::int32_t bScanCode = 0;
    // Label layout in printer dots, as the texts of the keys of the same names.
    std::string iBarcodeHeight;
    std::string iLabelHeight;
    std::string iLabelWeight;
    std::string iWordHeight;
    std::string iWordWeight;
    std::string GBarCodepx;
    std::string GBarCodepy;
    std::string GWordpx;
    std::string GWordpy;
    std::string GModelwordpx;
    std::string GModelwordpy;
    std::string GDevModelpx;
    std::string GDevModelpy;
    std::int32_t badvanced = 0;
    std::int32_t bYTParam = 0;
    std::int32_t bcustomvoice = 0;
    // The line server (MES).
    std::string sHostName;
    std::uint8_t bSyncToMES = 0;
    std::string sMesConfigPath;
    std::string ApiServer;
    std::string ApiURL;
    std::string DeviceId;
    std::string StationName;
    std::string GroupName;
    std::string SFPStationName;
    std::string SFPGroupName;
    std::string LineName;
    std::uint8_t bBeginStationCheck = 0;
    std::uint8_t bAfterStationCheck = 0;
    std::uint8_t bSFPBeginStationCheck = 0;
    std::uint8_t bSFPAfterStationCheck = 0;
    std::uint8_t bUploadLineName = 0;
    std::uint8_t bUploadStationName = 0;

  private:
    void ReadMainSwitches(std::string_view iniPath);
};

// The one record; never fails, never null.
CCheckOptions* GetCheckOptions();
