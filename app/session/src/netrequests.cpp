// The camera's network, radio and time requests as session operations:
// Wi-Fi, Internet Wi-Fi and 4G module state, MAC addresses, the hotspot's
// SSID, the station signal as the camera or the test router sees it, and
// the camera's clock. "Shown" lines go through ShowStatus (window and log),
// "logged" lines to the session log only.
#include <atomic>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

#include "common/base64.h"
#include "common/devtime.h"
#include "common/httpauth.h"
#include "common/icmpping.h"
#include "common/ipv4addr.h"
#include "pl/secrets.h"
#include "pl/time.h"
#include "session/devtestsession.h"
#include "session/sessionoutput.h"
#include "session/testdevice.h"
#include "sessionjson.h"
#include "settings/stationini.h"

using qvsession::Json;
using qvsession::Member;
using qvsession::ParseJson;
using qvsession::StringMember;

namespace {

constexpr char kNotSupported[] = "不支持的接口";
constexpr char kBadLogin[] = "用户名或密码错误，尝试修改为默认后重试";
// Ends with an open bracket and colon; Coded adds the number and the closing bracket.
constexpr char kTimeFailed[] = "设置时间时返回失败(错误码：";

// The router-rate failure is shown once per program run, by any session;
// the main window's flow has a flag of its own.
std::atomic<bool> g_routerRateShown{false};
std::atomic<bool> g_mainWindowRouterRateShown{false};

// Works byte by byte on its own copy. The cast to unsigned char is needed because tolower is
// undefined for negative values.
std::string Lower(std::string text) {
    for (char& c : text) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return text;
}

bool SameNoCase(const std::string& a, const std::string& b) {
    return Lower(a) == Lower(b);
}

// The head must end inside an open bracket: "(错误码：" with 404 becomes "(错误码：404)".
std::string Coded(const char* head, int rc) {
    return head + std::to_string(rc) + ")";
}

void ShowAndLog(CDevTestSession& s, const std::string& text) {
    s.ShowStatus(text);
    s.Log(text);
}

// Text that ends at or before "from" is not a number: from position 1, "-62" is accepted and a
// lone "-" is refused.
bool AllDigits(const std::string& text, size_t from) {
    if (text.size() <= from) {
        return false;
    }
    for (size_t i = from; i < text.size(); ++i) {
        if (std::isdigit(static_cast<unsigned char>(text[i])) == 0) {
            return false;
        }
    }
    return true;
}

// The decimal value of a text as the signal reader takes it (leading
// digits, 0 when none; saturates at the long long range, callers bound it).
long long LeadingValue(const std::string& text) {
    const long long v = std::strtoll(text.c_str(), nullptr, 10);
    return v;
}

}  // namespace

// Returns 0 for a working module, the request's own error code when the request fails, and -1 for
// any other reply. The whole reply has to be "true" in any letter case; extra characters make it
// fail.
int CDevTestSession::GetWifiModuleStatus() {
    std::string reply;
    const int rc = HttpGet("/NetSDK/Network/wireless/Status", GetHttpAuthorization(), "", reply);
    if (rc != 0) {
        ShowAndLog(*this, Coded("获取WIFI模块主板状态时返回失败(错误码：", rc));
        return rc;
    }
    if (Lower(reply) == "true") {
        return 0;
    }
    Log("无法模块主板状态检测返回值不为TRUE");
    return -1;
}

int CDevTestSession::GetInternetWifiStatus() {
    static const char kPath[] = "/netsdk/R/PRODUCE/isWifiNetExist";
    std::string reply;
    const int rc = HttpPost(kPath, GetHttpAuthorization(), "", reply);
    // Logged before the result is examined, so failed and unreadable replies are recorded too.
    Log(std::string("获取WIFI模块状态，url:") + kPath + "，ret:" + std::to_string(rc) +
        "，result:" + reply);
    if (rc != 0) {
        ShowAndLog(*this, Coded("获取上网WIFI模块状态时返回失败(错误码：", rc));
        return rc;
    }
    const Json root = ParseJson(reply);
    if (!root) {
        return -1;
    }
    // An absent field and a wrong value both return -1; they are told apart just for the log line.
    if (Member(root.get(), "RetCode") == nullptr) {
        Log("上网WIFI模块主板状态检测失败，缺失RetCode字段");
        return -1;
    }
    const char* code = StringMember(root.get(), "RetCode");
    // The null test must come first, since building a std::string from null is undefined. Success
    // is the text "0" exactly.
    if (code != nullptr && std::string(code) == "0") {
        Log("WIFI模块主板状态检测合格");
        return 0;
    }
    Log("WIFI模块主板状态检测失败，模块不存在");
    return -1;
}

int CDevTestSession::Check4GModule() {
    std::string reply;
    const int rc =
        HttpGet("/NetSDK/Factory?cmd=Check4GModuleStatus", GetHttpAuthorization(), "", reply);
    if (rc != 0) {
        ShowAndLog(*this, Coded("4G模块检测接口返回失败(错误码：", rc));
        return -1;
    }
    const Json root = ParseJson(reply);
    const cJSON* imei = Member(root.get(), "IMEI");
    // The && binds tighter than ?:, so both conditions decide between 0 and -1. It is enough that
    // "IMEI" is an object holding "code"; the value of "code" is not looked at.
    return cJSON_IsObject(imei) && Member(imei, "code") != nullptr ? 0 : -1;
}

// Each output is written only when its address was found. After a failed request, an unreadable
// reply or an absent field it keeps what the caller passed in, so callers that test for empty must
// start with empty strings.
void CDevTestSession::GetDeviceMacs(std::string& wiredMac, std::string& wirelessMac) {
    // The main window always asks the camera's interface, reads only
    // "macAddress" and "wirelessMacAddress" and writes no result line.
    const bool mainWindow = InMainWindowMode();
    const bool gateway = m_bUseTestDevice.load() != 0 && !mainWindow;
    std::string reply;
    const int rc = HttpGet(gateway ? "/netsdk/System/deviceInfo" : "/NetSDK/System/deviceInfo",
                           GetHttpAuthorization(), "", reply);
    Log("获取有线无线MAC，nRet:" + std::to_string(rc) + "，Result:" + reply);
    if (rc != 0) {
        ShowAndLog(*this, Coded("获取设备有线/无线Mac地址时 返回失败(错误码：", rc));
        return;
    }
    const Json root = ParseJson(reply);
    if (!root) {
        return;
    }
    const char* wired = StringMember(root.get(), gateway ? "MAC" : "macAddress");
    const char* wireless = nullptr;
    if (gateway) {
        wireless = StringMember(root.get(), "WifiBSSID");
    } else {
        wireless = StringMember(root.get(), "wirelessMacAddress");
        // The second name is tried only when the first is absent altogether. A first field that is
        // present but unusable does not lead to the fallback.
        if (!mainWindow && Member(root.get(), "wirelessMacAddress") == nullptr) {
            wireless = StringMember(root.get(), "wmacAddress");
        }
    }
    if (wired != nullptr) {
        wiredMac = wired;
    }
    if (wireless != nullptr) {
        wirelessMac = wireless;
    }
    if (!mainWindow) {
        Log("获取的有线MAC:" + wiredMac + "，无线MAC:" + wirelessMac);
    }
}

// Returns the rate minus 100, so 60 gives -40, or a positive code: 101 for the account or request,
// 102 for an unreadable reply, 103 without a station list, 106 when the address is not listed, 107
// for an unusable rate. A rate above 100 also comes out positive, and GetSignalByRouter takes any
// value of 1 or more as no signal.
int CDevTestSession::GetStationRateFromRouter(const std::string& router, const std::string& mac) {
    // The router's account is a station secret, built into each request and
    // never logged.
    const std::optional<std::string> user = pl::Secret("RouterUser");
    const std::optional<std::string> password = pl::Secret("RouterPassword");
    if (!user || !password) {
        Log(std::string("测试路由器账号未配置，缺少密钥项 ") +
            (!user ? "RouterUser" : "RouterPassword"));
        return 101;
    }
    // The router is asked on the port of the device's address; ip is filled as well but not used.
    std::string ip, port;
    GetDeviceAddress(ip, port);
    std::string reply;
    // User and password joined by a colon and encoded in Base64 is the form HTTP basic
    // authentication takes.
    const int rc = HttpGetAlt("/NetSDK/Network/Wireless/Allstainfo",
                              Base64Encode(*user + ":" + *password), "", reply, router, port);
    if (rc != 0) {
        const std::string line = "获取设备速率失败（错误码: " + std::to_string(rc) + "）";
        std::atomic<bool>& shown =
            InMainWindowMode() ? g_mainWindowRouterRateShown : g_routerRateShown;
        // exchange sets the flag and returns its old value in one step, so when several sessions
        // fail at the same moment just one of them shows the line. The log below still gets every
        // failure.
        if (!shown.exchange(true)) {
            ShowStatus(line);
        }
        Log(line);
        // These hints lie outside the once-only flag, so they appear on each failure with that
        // code.
        if (rc == 404) {
            ShowStatus(kNotSupported);
        } else if (rc == 401) {
            ShowStatus(kBadLogin);
        }
        return 101;
    }
    const Json root = ParseJson(reply);
    if (!root) {
        ShowStatus("获取设备速率信息为空，请重试");
        Log("获取设备速率失败，GET时获取的信息为空");
        return 102;
    }
    const cJSON* list = Member(root.get(), "staInfo");
    if (list == nullptr) {
        Log("未能解析到staInfo字段");
        return 103;
    }
    // One walk along the list (an index lookup per entry walks it again
    // each time).
    const cJSON* found = nullptr;
    // A "staInfo" that is not an array becomes null, over which the loop runs zero times; the
    // result is then 106, as for an address that is not listed. Without this the loop would also
    // walk the members of an object.
    const cJSON* entries = cJSON_IsArray(list) ? list : nullptr;
    const cJSON* entry = nullptr;
    cJSON_ArrayForEach(entry, entries) {
        // A malformed entry is logged and passed over, so it does not hide a good one later in the
        // list.
        if (!cJSON_IsObject(entry)) {
            Log("未能获得keystatus数组");
            continue;
        }
        const char* entryMac = StringMember(entry, "mac");
        if (entryMac == nullptr) {
            Log("未能获得keyname的值");
            continue;
        }
        // Letter case is ignored but separators must agree: "AA:BB" matches "aa:bb" and not
        // "AABB". The first match ends the walk.
        if (SameNoCase(entryMac, mac)) {
            found = entry;
            break;
        }
    }
    if (found == nullptr) {
        Log("未能获得当前mac地址设备速率信息");
        return 106;
    }
    const cJSON* rate = Member(found, "rate");
    if (!cJSON_IsNumber(rate) && !cJSON_IsString(rate)) {
        Log("解析到mac地址却未能解析速率值");
        return 107;
    }
    // A rate beyond a million either way is not a rate; a number is checked
    // before it is converted, as an out-of-range conversion is undefined.
    constexpr long long kRateLimit = 1000000;
    const bool numberInRange =
        cJSON_IsNumber(rate) && rate->valuedouble >= -kRateLimit && rate->valuedouble <= kRateLimit;
    // A number outside the range is replaced by 1000001, which the next test refuses with 107. A
    // string is cut to its leading digits, so "72.2" gives 72, and text without digits gives 0.
    const long long value = numberInRange          ? static_cast<long long>(rate->valuedouble)
                            : cJSON_IsString(rate) ? LeadingValue(rate->valuestring)
                                                   : kRateLimit + 1;
    if (value < -kRateLimit || value > kRateLimit) {
        Log("解析到mac地址却未能解析速率值");
        return 107;
    }
    // The range test above guarantees that the value and the subtraction fit into an int.
    return static_cast<int>(value) - 100;
}

// Looks the device up at the router under two addresses in turn: the wired one the device reports,
// then m_sSearchMac. A result below 1 is a signal and anything above is a failure.
int CDevTestSession::GetSignalByRouter() {
    std::string router = RouterAddress();
    // The session's own router address comes first; the station setting is consulted when that is
    // empty.
    if (router.empty()) {
        router = cfg::ReadText(cfg::IPCChecParam::sIPCRounterIP, cfg::kSession);
    }
    std::string wired, wireless;
    GetDeviceMacs(wired, wireless);
    std::uint32_t address = 0;
    if (!ParseDottedIPv4(router, address)) {
        Log("测试路由器地址无效: " + router);
        return 101;
    }
    // The ping object is made on first use and kept for later calls.
    if (!m_Ping) {
        m_Ping = std::make_unique<CIcmpPing>();
    }
    if (m_Ping->PingOnce(router.c_str(), 800) != 1) {
        Log("路由器网络连接失败(ping不通IPC路由器),未能获得信号值");
        return 101;
    }
    if (wired.empty()) {
        Log("设备MAC地址为空,无法获得信号值");
        return 102;
    }
    const int first = GetStationRateFromRouter(router, wired);
    // Any positive result, error code or not, leads to the second lookup. A first result of 106
    // followed by -45 returns -45; a second failure of whatever kind is reported as 103.
    if (first < 1) {
        return first;
    }
    const int second = GetStationRateFromRouter(router, m_sSearchMac);
    return second < 1 ? second : 103;
}

// Returns 101 when the request fails, -100 when the reply cannot be used, and otherwise the
// signal. A positive reading is taken as a percentage-like scale and lowered by 100, while a
// negative one is returned as it is.
int CDevTestSession::GetStationSignal() {
    std::string reply;
    const int rc =
        HttpGet("/NetSDK/Network/wireless/stationsignal", GetHttpAuthorization(), "", reply);
    if (rc != 0) {
        Log(Coded("获取station信号时返回失败(错误码：", rc));
        return 101;
    }
    Log(reply);
    if (reply.empty()) {
        return -100;
    }
    const long long value = LeadingValue(reply);
    // The main window takes only a negative reading; a positive one is
    // unusable like any other reply.
    if (value >= 1 && !InMainWindowMode()) {
        // A reading above 100 stays positive, which callers take as a failure.
        return static_cast<int>(value > 1000000 ? 1000000 : value) - 100;
    }
    // What reaches this point as one character, such as "0" or "-", holds no reading; in the main
    // window a lone "5" ends here too.
    if (reply.size() == 1) {
        return -100;
    }
    // A negative reading must be digits to its end: "-62" is taken and "-62dBm" gives -100. The
    // positive branch above is looser, as "70%" still counts as 70.
    if (reply[0] == '-' && AllDigits(reply, 1)) {
        return value < -1000000 ? -1000000 : static_cast<int>(value);
    }
    return -100;
}

int CDevTestSession::GetStationSignalState() {
    const int signal = GetStationSignal();
    // Every positive result becomes 101, so callers see one failure code whether the request
    // failed or the reading was above 100.
    return signal < 1 ? signal : 101;
}

// The name is cleared first, so an empty string afterwards means that some step failed; the log
// says which one, and nothing is shown to the operator.
void CDevTestSession::GetWifiSsid(std::string& ssid) {
    ssid.clear();
    std::string reply;
    const int rc =
        HttpGet("/NetSDK/Network/interface/4/wireless", GetHttpAuthorization(), "", reply);
    if (rc != 0) {
        Log(Coded("获取WIFI模块SSID时返回失败(错误码：", rc));
        return;
    }
    const Json root = ParseJson(reply);
    if (!root) {
        Log("未能解析获取SSID的接口信息");
        return;
    }
    const char* mode = StringMember(root.get(), "wirelessMode");
    if (mode == nullptr) {
        Log("JSON解析wirelessMode字段时返回了NULL");
        return;
    }
    const std::string m = Lower(mode);
    // The names are in lower case because the mode was lowered above; "accessPoint" would never
    // match.
    if (m != "accesspoint" && m != "repeater" && m != "autorepeater") {
        // Set to 0 for a wrong mode alone. A failed request or unreadable reply leaves the flag as
        // it was, and a correct mode does not set it here.
        m_bWifiApMode = 0;
        Log("检测到当前设备无线模块默认模式不正确， 返回值不为<accessPoint>或<repeater>");
        return;
    }
    const cJSON* ap = Member(root.get(), "accessPointMode");
    if (!cJSON_IsObject(ap)) {
        Log("JSON解析accessPointMode字段时返回了NULL");
        return;
    }
    const char* essid = StringMember(ap, "wirelessEssId");
    if (essid == nullptr) {
        Log("JSON解析wirelessEssId字段时返回了NULL");
        return;
    }
    ssid = essid;
}

// Returns a signal below 1 on success, 101 without a name, 102 when the name does not belong to
// this device, and 103 when the signal could not be had.
int CDevTestSession::CheckWifiSsid() {
    const bool gateway = m_bUseTestDevice.load() != 0;
    std::string ssid;
    if (gateway) {
        ssid = WithTestDeviceText([](ITestDevice& d) { return d.GetHotspotSsid(); });
    } else {
        GetWifiSsid(ssid);
    }
    if (ssid.empty()) {
        Log("未能获得设备WiFi的SSID");
        return 101;
    }
    Log("当前设备SSID: " + ssid);
    // The main window compares with what its device-ID box shows.
    const std::string id = InMainWindowMode()
                               ? Output().ControlText(SessionOutput::Control::DeviceIdBox)
                               : m_sDevSerial;
    // The name is compared for cameras with type index 1 and iWifiSSIDisTrue at 0. The match is
    // exact and case-sensitive: the ID "A100" requires "IPCA100".
    if (!gateway && iDeviceTypeIndex == 1 && iWifiSSIDisTrue == 0 && ssid != "IPC" + id) {
        Log("检测到获得的SSID与设备ID不一致");
        return 102;
    }
    const int byConnection = cfg::ReadInt(cfg::NewParam::bTestSignalByConIpcWifi, cfg::kSession);
    // Both ways of measuring follow the same rule, below 1 being a signal, so their results are
    // judged together.
    const int signal = byConnection != 0 ? ConnectDeviceHotspot(ssid) : QueryHotspotSignal(ssid);
    return signal < 1 ? signal : 103;
}

// Returns 0 when the camera confirms the setting, -1 for a failed request, -2 for a reply that is
// not JSON, -3 without "statusCode", and -4 for a status that is nonzero or not a number.
int CDevTestSession::SetDeviceTime() {
    const std::time_t now = pl::Now();
    std::string body;
    const char* path = nullptr;
    if (m_bRtcOldInterface.load() != 0) {
        const std::tm t = pl::LocalTm(now);
        char text[64];
        // The quotes are part of the body, which is a JSON string. tm counts years from 1900 and
        // months from 0, so 125 and 0 are written as 2025-01.
        std::snprintf(text, sizeof text, "\"%04d-%02d-%02dT%02d:%02d:%02d+08:00\"",
                      t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec);
        body = text;
        path = "/NetSDK/System/time/localTime";
    } else {
        // The camera's interface takes 32-bit seconds; after 2038 the value
        // wraps as it does on the cameras.
        body = std::to_string(static_cast<std::int32_t>(static_cast<std::uint32_t>(now)));
        path = "/NetSDK/System/time/rtc";
    }
    std::string reply;
    const int rc = HttpPut(path, GetHttpAuthorization(), body, reply);
    if (rc != 0) {
        ShowAndLog(*this, Coded(kTimeFailed, rc));
        return -1;
    }
    const Json root = ParseJson(reply);
    if (!root) {
        return -2;
    }
    const cJSON* code = Member(root.get(), "statusCode");
    if (code == nullptr) {
        return -3;
    }
    return cJSON_IsNumber(code) && code->valuedouble == 0 ? 0 : -4;
}

// Hands back the raw reply, quotes included, which is the form ParseQuotedDeviceTime is called
// with. An empty text stands for a failed request.
void CDevTestSession::GetDeviceLocalTime(std::string& text) {
    text.clear();
    std::string reply;
    const int rc = HttpGet("/NetSDK/System/time/localTime", GetHttpAuthorization(), "", reply);
    if (rc != 0) {
        ShowAndLog(*this, Coded(kTimeFailed, rc));
        return;
    }
    text = reply;
}

std::int64_t CDevTestSession::GetDeviceRtcTime() {
    std::string reply;
    const int rc = HttpGet("/NetSDK/System/time/rtc", GetHttpAuthorization(), "", reply);
    if (rc != 0) {
        ShowAndLog(*this, Coded(kTimeFailed, rc));
        return 0;
    }
    // Reads the value with the same 32-bit wrap that SetDeviceTime sends. A reply without digits
    // gives 0 and a time past 2038 turns negative, so both are refused below.
    const auto value = static_cast<std::int32_t>(
        static_cast<std::uint32_t>(std::strtoll(reply.c_str(), nullptr, 10)));
    if (value <= 0) {
        ShowStatus("获取的时间戳错误，返回值： " + std::to_string(value));
        return 0;
    }
    return value;
}

// With storeOnly the PC time is shown and stored and the result is 0. Otherwise pcTime is left
// untouched and the device time is compared with the PC: 0 when they agree, -1 when they do not or
// no time was given.
int CDevTestSession::ShowSystemTime(const std::string& deviceTime, std::int64_t& pcTime,
                                    bool storeOnly) {
    const std::time_t now = pl::Now();
    const std::tm t = pl::LocalTm(now);
    char text[64];
    std::snprintf(text, sizeof text, "\"%04d-%02d-%02d %02d:%02d:%02d\"", t.tm_year + 1900,
                  t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec);
    ShowStatus(std::string("当前系统时间为：") + text);
    const std::int64_t pc = static_cast<std::int64_t>(now);
    if (storeOnly) {
        pcTime = pc;
        return 0;
    }
    if (deviceTime.empty()) {
        return -1;
    }
    const std::int64_t device = ParseQuotedDeviceTime(deviceTime);
    const std::int64_t diff = pc > device ? pc - device : device - pc;
    // The || is evaluated before the ?:, so either condition gives -1. A difference of 30 seconds
    // in either direction still passes and 31 fails.
    return device < 0 || diff > 30 ? -1 : 0;
}

namespace qvsession::test {
// Both flags otherwise last as long as the process, so a test that expects the shown line has to
// reset them first.
void ResetRouterRateOnceFlag() {
    g_routerRateShown = false;
    g_mainWindowRouterRateShown = false;
}
}  // namespace qvsession::test
