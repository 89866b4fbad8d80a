// The router of the wireless production test (see custom/recustomize.h).
#include <optional>
#include <string>

#include "common/base64.h"
#include "common/httptransport.h"
#include "custom/oemjson.h"
#include "custom/recustomize.h"
#include "pl/profile.h"
#include "pl/secrets.h"
#include "pl/usermessage.h"
#include "session/devtestsession.h"
#include "session/sessionoutput.h"
#include "settings/stationkeys.h"

namespace custom {
namespace {

constexpr char kWirelessPath[] = "/netsdk/Network/Interface/4/Wireless";
constexpr unsigned kPingTimeoutMs = 500;

const char kNoAddress[] = "请在Quorvex.INI文件中设置好路由器地址 ";
const char kNoLink[] =
    "警告： 产测工具未连接\r\n1.请检查产测工具是否启动\r\n2.请检查产测工具的地址是否为：192.168."
    "1.198\r\n3.确认第 1、2 步完成后重启工具";
const char kNotConnected[] = "路由器未连接,请检查路由器是否正常运行";

// A [MatchCode] value of the given file, with the table's name and default.
std::string ReadText(const cfg::Key& key, const std::string& path) {
    const cfg::Use* use = key.UseOf(cfg::kSession);
    const std::string section(key.section), name(key.name);
    // A key with no entry for the session use falls back to an empty default here, and to 0 in
    // ReadInt.
    const std::string def(use != nullptr ? use->def : std::string_view());
    char buffer[cfg::kDefaultBufSize] = {};
    pl::GetPrivateProfileString(section.c_str(), name.c_str(), def.c_str(), buffer, sizeof buffer,
                                path.c_str());
    return buffer;
}

int ReadInt(const cfg::Key& key, const std::string& path) {
    const cfg::Use* use = key.UseOf(cfg::kSession);
    const std::string section(key.section), name(key.name);
    // std::stoi throws when the text does not begin with a number, so an integer key read through
    // here needs a numeric default in the table, even if the settings file supplies a value.
    const int def = use != nullptr ? std::stoi(std::string(use->def)) : 0;
    return static_cast<int>(
        pl::GetPrivateProfileInt(section.c_str(), name.c_str(), def, path.c_str()));
}

// The constant 0 is the caller's "not set up" result, which lets SetupRouterWirelessTest show its
// message and leave in one return statement.
int Box(const char* text) {
    pl::ShowUserMessage(text, "", pl::MB_OK);
    return 0;
}

// The DHCP range of the router's wireless document, written back whole;
// a second write switches the DHCP server on when it was off. Any failure
// here is logged only.
void SetDhcpRange(CDevTestSession& s, const std::string& path, const std::string& auth,
                  const std::string& host, const std::string& port) {
    std::string reply;
    if (s.HttpRequestTo("GET", kWirelessPath, auth, "", reply, host, port) != 0) {
        s.Output().SessionLog("获取路由器无线配置失败");
        return;
    }
    // `document` owns the whole tree and `dhcp` merely points into it, so `dhcp` must not be
    // deleted or used after `document` goes. Looking it up before the null test works because
    // cJSON_GetObjectItem returns null for a null object, and cJSON_IsObject then says false.
    const JsonPtr document = ParseObject(reply);
    cJSON* dhcp = cJSON_GetObjectItem(document.get(), "dhcpServer");
    if (document == nullptr || !cJSON_IsObject(dhcp)) {
        s.Output().SessionLog("路由器无线配置无法解析，未修改");
        return;
    }
    // Taken before any write. Only an explicit false counts: if "enabled" is missing or not a
    // boolean, the second PUT is not sent.
    const bool wasOff = cJSON_IsFalse(cJSON_GetObjectItem(dhcp, "enabled"));
    // The two fields are changed inside the parsed document, so the PUT carries the router's other
    // wireless settings back as they were read.
    SetText(dhcp, "dhcpIpRange", ReadText(cfg::MatchCode::dhcpIpRange, path));
    SetText(dhcp, "dhcpIpNumber", ReadText(cfg::MatchCode::dhcpIpNumber, path));
    reply.clear();
    s.HttpRequestTo("PUT", kWirelessPath, auth, PrintFormatted(document.get()), reply, host, port);
    if (wasOff) {
        SetBool(dhcp, "enabled", true);
        reply.clear();
        s.HttpRequestTo("PUT", kWirelessPath, auth, PrintFormatted(document.get()), reply, host,
                        port);
    }
}

}  // namespace

// Returns 1 once the router has answered the test request, and 0 when a check or that request
// fails or the operator cancels. The DHCP step afterwards does not change the result.
int SetupRouterWirelessTest(CDevTestSession& s, const std::string& settingsPath) {
    const std::string address = ReadText(cfg::MatchCode::IpcRoute, settingsPath);
    std::string host;
    std::uint16_t portNumber = 0;
    if (address.empty() || !qvcommon::SplitHostPort(address, host, portNumber)) {
        return Box(kNoAddress);
    }
    const int grade = s.PingAddress(host, kPingTimeoutMs);
    // These two grades stop the setup before the operator is asked anything or a request is sent;
    // other grades go on.
    if (grade == -1 || grade == 4) {
        return Box(kNoLink);
    }
    const int saveWifi = ReadInt(cfg::MatchCode::SaveWifi, settingsPath);
    // The question appears only when saving is switched on. Cancel leaves before the router has
    // been sent any setting.
    if (saveWifi != 0 && pl::ShowUserMessage("请确定是否保存WIFI连接信息,会影响后续工位的生产",
                                             "警告", pl::MB_OKCANCEL) == pl::IDCANCEL) {
        return 0;
    }
    const std::optional<std::string> user = pl::Secret("RouterUser");
    const std::optional<std::string> password = pl::Secret("RouterPassword");
    if (!user || !password) {
        // One name is logged even if both are missing; RouterUser comes first, and RouterPassword
        // is named only when the user is present.
        s.Output().SessionLog(std::string("测试路由器账号未配置，缺少密钥项 ") +
                              (!user ? "RouterUser" : "RouterPassword"));
        return Box(kNotConnected);
    }
    // The user:password form of HTTP Basic credentials, reused for the wireless document's
    // requests.
    const std::string auth = Base64Encode(*user + ":" + *password);
    const std::string port = std::to_string(portNumber);
    // The settings travel in the query of a GET with an empty body. Values 1, 0, 0 and 5 give
    // "enable=1&dhcp=0&save=0&rate=5". `saveWifi` is the value read before the prompt, so what is
    // sent is what the operator confirmed.
    const std::string query =
        "/cgi-bin/wireless_pd_test.cgi?enable=" +
        std::to_string(ReadInt(cfg::MatchCode::SniffingStatus, settingsPath)) +
        "&dhcp=" + std::to_string(ReadInt(cfg::MatchCode::DHCP, settingsPath)) +
        "&save=" + std::to_string(saveWifi) +
        "&rate=" + std::to_string(ReadInt(cfg::MatchCode::Rate, settingsPath));
    std::string reply;
    if (s.HttpRequestTo("GET", query, auth, "", reply, host, port) != 0) {
        return Box(kNotConnected);
    }
    SetDhcpRange(s, settingsPath, auth, host, port);
    return 1;
}

}  // namespace custom
