// settings/mesconfig.h - the station's link to the factory's line server
// (MES), checked when the settings window is confirmed.
//
// The link is switched on in Quorvex.ini ([SyncToMES] bSyncToMES, exactly
// "true"); the server's addresses and the station's names come from
// "cloud_mes.ini" beside the program (UTF-8 values, converted to GBK here).
// The settings window runs CheckMesConfig, then CheckMesLineStation; the
// values they leave in MesSettings go into the check options on OK and from
// there to every test session's MES client.
//
// Both checks log each value they read to the day's main log (names as the
// line server's engineers know them) and never show a box themselves: a
// failed check returns false with `message` set, which the window shows
// with the system's default caption; a passed check leaves `message` empty.
// Any thread; they read the files at every call and keep nothing.
#pragma once

#include <string>
#include <string_view>

namespace cfg {

// The MES values in the order of the check options' MES fields.
struct MesSettings {
    std::string hostName;
    bool syncToMes = false;
    std::string configPath;
    std::string apiServer;
    std::string apiUrl;
    std::string deviceId;
    std::string stationName;
    std::string groupName;
    std::string sfpStationName;
    std::string sfpGroupName;
    std::string lineName;
    bool beginStationCheck = false;
    bool afterStationCheck = false;
    bool sfpBeginStationCheck = false;
    bool sfpAfterStationCheck = false;
    bool uploadLineName = false;
    bool uploadStationName = false;
};

// One value of "cloud_mes.ini" (256-byte read, empty default), converted
// from UTF-8 to GBK when not empty.
std::string ReadMesValue(std::string_view section, std::string_view key, std::string_view path);

// The link switch, the file, the host name, the eight [cloud_mes] values
// and the four [config_mes] switches. true to go on (also when the link is
// off). The required values are ApiServer, DeviceId, StationName and
// LineName, the last one only while bUploadLineName is not exactly "true" (then
// CheckMesLineStation supplies the line name and checks it).
bool CheckMesConfig(MesSettings& mes, std::string& message);

// The temporary line and station names of Quorvex.ini: with either upload
// switch on, CurLineName replaces the line name and CurStation the station
// name (both default to the text "false"); an empty name of an upload that
// is on stops. true to go on.
bool CheckMesLineStation(MesSettings& mes, std::string& message);

}  // namespace cfg
