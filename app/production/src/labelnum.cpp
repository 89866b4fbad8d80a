// Label serial numbers, the extended device ID and the device-type rules
// (see production/labelnum.h).
#include "production/labelnum.h"

#include <array>
#include <string>

#include "common/logfile.h"
#include "pl/profile.h"
#include "pl/str.h"
#include "pl/time.h"
#include "pl/usermessage.h"
#include "production/productionsession.h"
#include "settings/stationini.h"

namespace ipc = cfg::IPCChecParam;

namespace {

// The 9999 in this text is the limit tested in NextPrintSnAfter; the two have to change together.
constexpr char kSerialLimitText[] = "当日标签流水号已达上限9999";
// The position of a character is its value: digits are 0 to 9, small letters 10 to 35, capitals 36
// to 61. A different order would change the check character of every extended ID.
constexpr char kAlphabet[] = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";

bool IsTrue(const std::string& text) {
    return text == "true";  // exactly: "True" is no capability
}

std::string ConfiguredType() {
    return cfg::ReadText(ipc::sDevType, cfg::kProduction);
}

// A refused rule: the print-allowed flag cleared (unless the row keeps
// printing), the log text to the window's log and, when given, a box that
// blocks the test thread.
int Refuse(ProductionSession& s, const std::string& logText, const std::string& boxText,
           bool keepPrinting = false) {
    if (!keepPrinting) {
        s.SetPrintAllowed(false);
    }
    s.ChannelLog(logText);
    if (!boxText.empty()) {
        s.Box(boxText, "", pl::MB_OK);
    }
    return -1;
}

// For refusals whose log line and box carry the same text. Like Refuse it returns -1, so a rule
// can return the call directly.
int RefuseBoth(ProductionSession& s, const std::string& text) {
    return Refuse(s, text, text);
}

// Used where only a known capability mask would have let the type pass. The log gets the short
// text, the operator's box also names the configured type.
int RefuseUnknownMask(ProductionSession& s, const std::string& type) {
    return Refuse(s, "无法获取当前设备能力集",
                  "无法获取当前设备能力集，请检查当前设备是否为:" + type);
}

constexpr char kNotWireless[] = "当前设备不是无线设备，请确认设备类型";

}  // namespace

// Works out the serial that follows the stored one: the date and a four-digit counter. A stored
// value of today with counter 0041 gives 0042; an empty value or one of another day starts again
// at 0001. An empty result means the day's numbers are used up.
std::string NextPrintSnAfter(std::string_view stored, std::string_view today) {
    if (!stored.empty() && stored.substr(0, 8) == today) {
        // The min keeps the start within the text, because substr throws when the start lies
        // beyond the end.
        const std::string_view counter = stored.substr(std::min<size_t>(8, stored.size()), 4);
        int n = 0;
        for (char c : counter) {
            // Counting stops at the first character that is no digit: "12x4" counts as 12 and
            // gives 0013, and a bare date counts as 0 and gives 0001.
            if (c < '0' || c > '9') {
                break;
            }
            n = n * 10 + (c - '0');
        }
        ++n;
        // The counter has four places. After 9999, n is 10000 and would make the serial one
        // character longer, so the empty text refuses it.
        if (n > 9999) {
            return {};
        }
        return std::string(today) + pl::str::Format("%04d", n);
    }
    return std::string(today) + "0001";
}

// Takes the next serial and stores it in one profile update, so the number counts as taken before
// any label carries it. On failure it logs the reason, shows a box, copies the text to refusal if
// that is given, and returns an empty string. PrintLabel therefore adds no box of its own.
std::string NextPrintSn(const ProductionSession& s, std::string* refusal) {
    const cfg::Key& key = cfg::VORNIPC_PrintInfo::PrintSN;
    const std::string section(key.section);
    const std::string name(key.name);
    std::string serial;
    // Tells the two failures apart afterwards: true only when the counter ran out, false when the
    // file could not be updated.
    bool limitReached = false;
    const bool saved = pl::UpdateProfile(cfg::StationIniPath(), [&](pl::IniDocument& doc) -> bool {
        // The date is read under the lock with the counter: a window that
        // read it before midnight and got the lock after another window had
        // begun the new day would hand out yesterday's "0001" again.
        const std::string today = pl::FormatLocalTime("%Y%m%d");
        char stored[256] = {};
        doc.GetString(section.c_str(), name.c_str(), "", stored, sizeof stored);
        serial = NextPrintSnAfter(stored, today);
        limitReached = serial.empty();
        // At the limit nothing is written, so the stored 9999 stays and the next call on the same
        // day is refused as well.
        return !limitReached && doc.Set(section, name, serial);
    });
    if (saved) {
        return serial;
    }
    // A serial the file does not keep would be handed out again.
    const std::string text =
        limitReached ? std::string(kSerialLimitText) : cfg::SaveFailedText(section, name);
    s.ChannelLog(text);
    s.Box(text, "", pl::MB_OK);
    if (refusal != nullptr) {
        *refusal = text;
    }
    return {};
}

// Sums the bytes and takes the remainder by 62 as an index into kAlphabet. For "01" the sum is 48
// + 49 = 97, the remainder 35, the character 'z'.
char CheckCharBase62(std::string_view body) {
    int sum = 0;  // at most 2^31 / 128 bytes; the IDs are about 20
    for (char c : body) {
        sum += static_cast<signed char>(c);
    }
    // A text with bytes of 0x80 or above may sum below zero; the index stays
    // within the alphabet.
    const int index = ((sum % 62) + 62) % 62;
    return kAlphabet[index];
}

// The main window's flow copies nine texts from the found camera: nine bits,
// -1 when all nine are empty, no model or firmware exceptions.
int MainWindowCapabilityMask(const SessionFields& f) {
    const auto& caps = f.capabilities;
    int mask = 0;
    bool any = false;
    for (int text = kSpLte; text <= kSpLimitMatch; ++text) {
        any = any || !caps[text].empty();
        // The bit number is the index of the text itself. Linkvisual needs the session's
        // linkvisualDev as well as its text.
        if (IsTrue(caps[text]) && (text != kSpLinkvisual || f.linkvisualDev != 0)) {
            mask |= 1 << text;
        }
    }
    return any ? mask : -1;
}

// Builds the mask from the capability texts, or returns -1 when all of them are empty. Outside the
// main window it may also overwrite the QR pairing text in the session, so a call can change what
// later readers of the capabilities see. A second call gives the same mask.
int GetCapabilityMask(ProductionSession& s) {
    SessionFields& f = s.fields;
    if (f.mainWindow) {
        return MainWindowCapabilityMask(f);
    }
    // A reference, not a copy: the "false" written below stays in the session.
    auto& caps = f.capabilities;
    int mask = 0;
    auto setBit = [&](int bit, int text) {
        if (IsTrue(caps[text])) {
            mask |= 1 << bit;
        }
    };
    setBit(0, kSpLte);
    setBit(1, kSpWifiPair);
    setBit(2, kSpSoundPair);

    // F5-R-K has to begin the model name, while -4G may stand anywhere in it.
    const bool f5 = f.model.rfind("F5-R-K", 0) == 0;
    const bool fourG = f.model.find("-4G") != std::string::npos;
    if ((f5 || fourG) && !s.HasVersionCompare()) {
        // Without the version comparison every version would compare equal
        // and fall inside the windows below.
        WriteLogText("版本比较功能未安装，计算扩展码时 未检查二维码配网能力的固件版本范围");
    } else {
        const std::string& v = f.firmwareVersion;
        if (f5 && s.CompareVersion(v, "3.0.0.0") <= 0) {
            caps[kSpQRPair] = "false";
            WriteLogText(
                "该设备型号F5-R-K 且版本号 小于等于 3.0.0，计算扩展码时 已忽略 二维码配网能力");
        }
        if (fourG &&
            ((s.CompareVersion(v, "3.6.30.0") >= 0 && s.CompareVersion(v, "3.6.40.0") <= 0) ||
             (s.CompareVersion(v, "3.7.0.0") >= 0 && s.CompareVersion(v, "3.7.40.0") <= 0))) {
            caps[kSpQRPair] = "false";
            WriteLogPair(
                "该4G设备固件版本大于等于3.6.30小于等于3.6.40 或 大于等于3.7.0小于等于3.7.40，"
                "计算扩展码时 已忽略 二维码配网能力",
                f.serialNumber + "  " + f.model + "  " + f.firmwareVersion);
        }
    }

    // Has to come after the version rules, which may just have set this text to "false".
    setBit(3, kSpQRPair);
    setBit(4, kSpFisheye);
    if (f.linkvisualDev != 0) {
        setBit(5, kSpLinkvisual);
    }
    setBit(6, kSpOneNet);
    setBit(7, kSpMatchCode);
    setBit(8, kSpLimitMatch);
    // Bit 9 is never set.
    setBit(10, kSpMultiNet);
    setBit(11, kSpWiFi5);
    setBit(12, kSpCloudSim);
    setBit(13, kSpAPNQRPair);
    setBit(14, kSpBlueTooth);

    // Any text at all, even "false", makes the capabilities known. A mask of 0 therefore means a
    // camera with none of them, and -1 means that nothing was reported.
    for (const std::string& text : caps) {
        if (!text.empty()) {
            return mask;
        }
    }
    return -1;
}

// Prefers the mask of the camera; only when that is -1 does the configured type choose a fixed
// code. The codes use the same bits as the mask.
int GetCapabilityCode(ProductionSession& s) {
    const int mask = GetCapabilityMask(s);
    if (mask != -1) {
        s.ChannelLog(pl::str::Format("通过搜索设备获取的能力集为:%d", mask));
        return mask;
    }
    s.ChannelLog("根据配置文件定义的设备类型，获取设备能力集");
    const std::string type = ConfiguredType();
    const int index = s.fields.deviceTypeIndex;
    int code;
    if (index == 0 && type == "Wireless_Panoramic") {
        // 18 is 16 + 2: bit 4 for fisheye and bit 1 for Wi-Fi pairing.
        code = 18;
    } else if (index == 1) {
        // 1 is the LTE bit, 2 the Wi-Fi pairing bit, and 0 a wired device with neither. Another
        // type stays unknown, even on a gateway, because this branch is taken before the gateway
        // test.
        code = type == "4G" ? 1 : type == "Wire_Wireless" ? 2 : type == "Wire" ? 0 : -1;
    } else if (index == 3 && type == "Wireless") {
        code = 2;
    } else if (!s.fields.isGateway) {
        code = -1;
    } else if (index == 2) {
        code = type == "T9M-2" ? 0 : 1;
    } else {
        code = 1;
    }
    s.ChannelLog(pl::str::Format("设备能力集为:%d", code));
    return code;
}

// Checks the configured type against the connected device and returns 0 to go on or -1 to refuse.
// The rules run from special to general, each returning at once, and the last line accepts
// whatever is left if its mask is known.
int CheckDeviceTypeRules(ProductionSession& s) {
    const std::string type = ConfiguredType();
    const int index = s.fields.deviceTypeIndex;
    const int mask = GetCapabilityMask(s);
    const auto& caps = s.fields.capabilities;
    const bool gateway = s.fields.isGateway;
    const bool mainWindow = s.fields.mainWindow;

    if (index == 0 && type == "Wireless_Panoramic") {
        if (s.GetWifiModuleStatus() != 0) {
            return RefuseBoth(s, kNotWireless);
        }
        // Without any capability text the fisheye claim cannot be judged, so the Wi-Fi module
        // check alone decides.
        if (mask != -1 && !IsTrue(caps[kSpFisheye])) {
            return Refuse(s, kNotWireless, "当前设备不是无线全景设备，请确认设备类型");
        }
        return 0;
    }
    if (index == 1) {
        // The main window takes every type that begins with "4G"; there a
        // camera without a 4G module only loses its label.
        if (mainWindow ? type.rfind("4G", 0) == 0 : type == "4G") {
            // Up to three tries; the first that finds the module accepts the device, and only
            // three failures in a row refuse it.
            for (int attempt = 0; attempt < 3; ++attempt) {
                if (s.Check4GModule() == 0) {
                    return 0;
                }
            }
            const int refused = RefuseBoth(s, "当前设备不是4G设备，请确认设备类型");
            return mainWindow ? 0 : refused;
        }
        if (type == "Wire_Wireless") {
            return s.GetWifiModuleStatus() != 0 ? RefuseBoth(s, kNotWireless) : 0;
        }
        if (type.empty()) {
            return RefuseBoth(s, "测试配置文件ConfType参数有误，请检查配置文件");
        }
        if (type == "Wire") {
            return 0;
        }
        return mask == -1 ? RefuseUnknownMask(s, type) : 0;
    }
    if (index == 3 && type == "Wireless") {
        return s.GetWifiModuleStatus() != 0 ? RefuseBoth(s, kNotWireless) : 0;
    }
    if (type.empty()) {
        return Refuse(s, "测试配置文件ConfType或DeviceType参数有误，请检查配置文件",
                      "测试配置文件ConfType参数有误，请检查配置文件");
    }
    if (index == 2) {
        if (!mainWindow && (type == "T9M-3" || type == "T9V")) {
            // The empty box text means no box, and keepPrinting leaves the print flag alone. Only
            // the extended ID is dropped; PrintLabel then uses the short ID as the label ID.
            return Refuse(s, "当前T9M-3、T9V 不支持打印扩展ID", "", true);
        }
        if (type == "GateWay" || type == "IPC_Router") {
            return RefuseBoth(s, "当前普通GateWay和IPC路由器不支持打印扩展ID");
        }
        if (type == "T9M-4G") {
            if (!gateway) {
                return RefuseBoth(s, "当前设备不是4G_GateWay");
            }
            // A known mask answers from the LTE text; only a gateway with unknown capabilities is
            // asked directly.
            if (mask != -1) {
                return IsTrue(caps[kSpLte]) ? 0 : RefuseBoth(s, "当前GateWay 设备不是4G类型");
            }
            // The link check stays paused during the query and the two seconds after it. It is
            // resumed before a refusal, because the box there blocks the thread and would prolong
            // the pause.
            s.SetLinkCheckPaused(true);
            const int answer = s.GatewayCheck4G();
            pl::Sleep(2000);
            s.SetLinkCheckPaused(false);
            return answer == -1 ? RefuseBoth(s, "当前GateWay 设备不是4G类型") : 0;
        }
        if (type == "T9M-2") {
            return gateway ? 0 : RefuseBoth(s, "当前设备不是T9M-2");
        }
    }
    return mask == -1 ? RefuseUnknownMask(s, type) : 0;
}

// Joins 'E', the check character, the code as 00 and four hex digits, 7_ for a gateway or 1_
// otherwise, and the ID. Code 18 with ID "A1" gives the body "0000121_A1", whose sum 549 leaves
// 53, or 'R': "ER0000121_A1".
std::string MakeExtendedId(ProductionSession& s, const std::string& id) {
    std::string result;
    // The switch is tested first, so with extended IDs off the rules do not run and can neither
    // show a box nor clear the print flag.
    if (s.fields.useExtendUid != 0 && CheckDeviceTypeRules(s) != -1) {
        const int code = GetCapabilityCode(s);
        if (code == -1) {
            // Every path to an unknown code is refused by the rules first.
            WriteLogText("MakeExtendedId: 能力集为-1，未生成扩展ID");
        } else {
            const std::string body =
                pl::str::Format("00%04X", code) + (s.fields.isGateway ? "7_" : "1_") + id;
            result = std::string("E") + CheckCharBase62(body) + body;
        }
    }
    // Stored even when empty, so that the ID of an earlier camera does not stay in the session.
    s.fields.extendId = result;
    return result;
}

// Without label printing or without a configured type the camera's model is the text. Otherwise
// the type is translated by exact match, and a type missing from the table is shown as it is.
std::string GetDeviceTypeText(const ProductionSession& s) {
    const std::string type = ConfiguredType();
    if (s.fields.labelPrintIndex == 0 || type.empty()) {
        return s.fields.model;
    }
    static const std::array<std::pair<const char*, const char*>, 6> kNames{{
        {"4G", "4G"},
        {"Wireless_Panoramic", "无线全景"},
        {"Wireless", "纯无线"},
        {"Wire_Wireless", "普通无线"},
        {"GateWay", "GateWay"},
        {"Wire", "有线"},
    }};
    for (const auto& [value, name] : kNames) {
        if (type == value) {
            return name;
        }
    }
    return type;
}

// Chooses the section by the configured type. A type equal to the camera's model has a section of
// that name; everything else, an empty type included, falls back to the common one.
std::string GetLabelSectionName(const ProductionSession& s) {
    const std::string type = ConfiguredType();
    if (type == "4G") {
        return "4G_LablePrint";
    }
    if (type == "Wireless_Panoramic") {
        return "Wireless_Panoramic_LablePrint";
    }
    if (type == "Wireless") {
        return "Wireless_LablePrint";
    }
    if (type == "Wire_Wireless" || type == "GateWay") {
        return "LablePrint";
    }
    if (!type.empty() && type == s.fields.model) {
        return s.fields.model;
    }
    return "LablePrint";
}
