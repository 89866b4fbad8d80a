// The camera's picture settings as session operations: the fisheye video
// mode document (valid-area circle, lens name, stitching parameters, fixing
// mode) and the IR-cut filter mode, each write a GET, an edit and a PUT of
// the whole document. A document that could not be read is never written
// back; mode texts are data (a "%" reaches the camera unchanged).
#include <string>

#include "common/httpauth.h"
#include "common/videostate.h"
#include "pl/str.h"
#include "session/devtestsession.h"
#include "sessionjson.h"
#include "settings/stationini.h"

using qvsession::Json;
using qvsession::Member;
using qvsession::ParseJson;
using qvsession::StringMember;

namespace {

constexpr char kVideoMode[] = "/netsdk/image/videomode";
constexpr char kIrCut[] = "/NetSDK/Image/irCutFilter";
constexpr char kNoAreaShown[] = "未能获得设备有效区域数据，请检查网络后重试！";
constexpr char kNoAreaLogged[] = "未能获得设备有效区域数据，请检查网络后重试";
constexpr char kK8Model[] = "K8_394_RT";

void LogLoginHint(CDevTestSession& s, int rc) {
    if (rc == 404) {
        s.Log("不支持的接口");
    } else if (rc == 401) {
        s.Log("用户名或密码错误，尝试修改为默认后重试");
    }
}

// The circle of a FixParam entry; false (nothing changed) when a member is
// missing or not a number.
bool ReadCircle(const cJSON* entry, ValidAreaCircle& circle) {
    const cJSON* x = Member(entry, "CenterCoordinateX");
    const cJSON* y = Member(entry, "CenterCoordinateY");
    const cJSON* r = Member(entry, "Radius");
    if (!cJSON_IsNumber(x) || !cJSON_IsNumber(y) || !cJSON_IsNumber(r)) {
        return false;
    }
    circle.x = x->valueint;
    circle.y = y->valueint;
    circle.radius = r->valueint;
    return true;
}

// Replaces a member where the object has it, as a JSON number.
void SetNumber(cJSON* object, const char* name, double value) {
    cJSON* item = cJSON_IsObject(object) ? cJSON_GetObjectItem(object, name) : nullptr;
    if (item == nullptr) {
        return;
    }
    if (cJSON_IsNumber(item)) {
        cJSON_SetNumberValue(item, value);
    } else {
        qvsession::ReplaceKeepingKey(object, item, cJSON_CreateNumber(value));
    }
}

// Replaces or adds a text member.
void SetText(cJSON* object, const char* name, std::string_view value) {
    const std::string text(value);
    cJSON* item = cJSON_GetObjectItem(object, name);
    if (item == nullptr) {
        cJSON_AddStringToObject(object, name, text.c_str());
    } else {
        qvsession::ReplaceKeepingKey(object, item, cJSON_CreateString(text.c_str()));
    }
}

}  // namespace

int CDevTestSession::GetValidAreaParams() {
    std::string reply;
    const int rc = HttpGet(kVideoMode, GetHttpAuthorization(), "", reply);
    if (rc != 0) {
        Log("有效区域参数接口返回失败（错误码: " + std::to_string(rc) + "）");
        LogLoginHint(*this, rc);
        return rc;
    }
    Json root = ParseJson(reply);
    if (root == nullptr) {
        ShowStatus(kNoAreaShown);
        Log(kNoAreaLogged);
        return InMainWindowMode() ? -1 : 0;
    }
    const cJSON* fix = Member(root.get(), "FixParam");
    if (!cJSON_IsArray(fix)) {
        return 0;
    }
    if (const cJSON* first = cJSON_GetArrayItem(fix, 0)) {
        // The main window keeps its circle and says so when element 0 is
        // incomplete: a half-read circle must not look applied.
        if (!ReadCircle(first, m_ValidArea) && InMainWindowMode()) {
            return -1;
        }
    }
    m_ValidAreaLast = m_ValidArea;
    return 0;
}

int CDevTestSession::ApplyLensParams(const LensParams& p) {
    const std::string lensName = cfg::ReadText(cfg::IPCChecParam::lensName, cfg::kSession);
    const std::string auth = GetHttpAuthorization();
    std::string reply;
    const int rc = HttpGet(kVideoMode, auth, "", reply);
    if (rc < 0) {
        return rc;
    }
    Json root = rc == 0 ? ParseJson(reply) : nullptr;
    if (!cJSON_IsObject(root.get())) {
        Log(kNoAreaLogged);
        // A 200 whose document cannot be read is a failure: nothing is
        // written back, and the stitching item must not report success.
        return rc == 0 ? -3 : rc;
    }
    cJSON* fix = cJSON_GetObjectItem(root.get(), "FixParam");
    if (fix != nullptr && !cJSON_IsArray(fix)) {
        // A "FixParam" that is no list takes no lens values: nothing is
        // written, and the stitching item must not report them set.
        Log("有效区域参数FixParam格式错误，未设置拼接参数");
        return -3;
    }
    if (fix == nullptr || cJSON_GetArraySize(fix) == 0) {
        return rc;
    }
    if (cJSON* name = cJSON_GetObjectItem(root.get(), "LensName")) {
        const std::string value = pl::str::EqualsNoCase(m_sDevModel, kK8Model) ? "m109" : lensName;
        qvsession::ReplaceKeepingKey(root.get(), name, cJSON_CreateString(value.c_str()));
    }
    const float lenses[2][6] = {
        {p.lens1X, p.lens1Y, p.lens1Radius, p.lens1AngleX, p.lens1AngleY, p.lens1AngleZ},
        {p.lens2X, p.lens2Y, p.lens2Radius, p.lens2AngleX, p.lens2AngleY, p.lens2AngleZ}};
    static const char* const kMembers[6] = {
        "CenterCoordinateX", "CenterCoordinateY", "Radius", "AngleX", "AngleY", "AngleZ"};
    for (int lens = 0; lens < 2; ++lens) {
        cJSON* entry = cJSON_GetArrayItem(fix, lens);
        if (entry == nullptr) {
            break;
        }
        for (int m = 0; m < 6; ++m) {
            SetNumber(entry, kMembers[m], lenses[lens][m]);
        }
    }
    reply.clear();
    return HttpPut(kVideoMode, auth, qvsession::Print(root.get(), true), reply);
}

int CDevTestSession::GetLensType() {
    std::string reply;
    const int rc = HttpGet(kVideoMode, GetHttpAuthorization(), "", reply);
    if (rc != 0) {
        Log("镜头类型接口（videomode）返回失败（错误码: " + std::to_string(rc) + "）");
        LogLoginHint(*this, rc);
        return -1;
    }
    Json root = ParseJson(reply);
    if (root == nullptr) {
        Log("镜头类型（videomode）接口返回信息为空");
        return -1;
    }
    const char* mode = StringMember(root.get(), "fixMode");
    if (mode == nullptr) {
        Log("镜头类型（videomode）接口获取fixMode返回信息为空");
        return -1;
    }
    Log(std::string("当前镜头模式：") + mode);
    int result = 1;
    for (const char* known : {"table", "wall", "cell"}) {
        if (pl::str::EqualsNoCase(mode, known)) {
            result = 0;
        }
    }
    return pl::str::EqualsNoCase(m_sDevModel, kK8Model) ? 2 : result;
}

int CDevTestSession::SetFisheyeMode(std::string_view mode) {
    if (mode.empty()) {
        return -1;
    }
    const std::string auth = GetHttpAuthorization();
    std::string reply;
    int rc = HttpGet(kVideoMode, auth, "", reply);
    if (rc != 0) {
        Log("设置鱼眼镜头参数失败,接口不支持或未授权");
        return rc;
    }
    Json root = ParseJson(reply);
    if (!cJSON_IsObject(root.get())) {
        // Writing back an object holding only fixMode would wipe the
        // camera's video-mode document.
        Log("设置鱼眼镜头参数失败,设备返回的视频模式数据无效");
        return -3;
    }
    SetText(root.get(), "fixMode", mode);
    reply.clear();
    rc = HttpPut(kVideoMode, auth, qvsession::Print(root.get(), true), reply);
    if (rc != 0) {
        return rc;
    }
    Json answer = ParseJson(reply);
    if (answer == nullptr) {
        return 0;
    }
    const char* result = StringMember(answer.get(), "Result");
    return result != nullptr && pl::str::EqualsNoCase(result, "Success") ? 0 : -2;
}

int CDevTestSession::SetIrCutMode(std::string_view mode) {
    const std::string auth = GetHttpAuthorization();
    std::string reply;
    const int rc = HttpGet(kIrCut, auth, "", reply);
    if (rc != 0) {
        const std::string line = "设置IRCUT时返回失败(错误码：" + std::to_string(rc) + ")";
        ShowStatus(line);
        Log(line);
        if (rc == 404) {
            ShowStatus("不支持的接口");
        } else if (rc == 401) {
            ShowStatus("用户名或密码错误，尝试修改为默认后重试");
        }
        return rc;
    }
    Json root = ParseJson(reply);
    if (!cJSON_IsObject(root.get())) {
        Log("irCutFilter接口 GET时 返回信息为空");
        return -1;
    }
    if (cJSON* item = cJSON_GetObjectItem(root.get(), "irCutMode")) {
        const std::string text(mode);
        qvsession::ReplaceKeepingKey(root.get(), item, cJSON_CreateString(text.c_str()));
    }
    reply.clear();
    if (HttpPut(kIrCut, auth, qvsession::Print(root.get(), true), reply) != 0) {
        Log("irCutFilter接口 Put时返回非200值");
        return -1;
    }
    return 0;
}

int CDevTestSession::SetValidAreaParams() {
    // The main window's write differs from the window's: an unread document
    // returns the GET's status (-1 for a 200), the PUT is judged only by the
    // read-back, and a document without element 0 is written and read back
    // as it is. Both never PUT a document that did not parse.
    const bool mainWindow = InMainWindowMode();
    const std::string auth = GetHttpAuthorization();
    std::string reply;
    int rc = HttpGet(kVideoMode, auth, "", reply);
    if (rc < 0) {
        return rc;
    }
    Json root = rc == 0 ? ParseJson(reply) : nullptr;
    if (!cJSON_IsObject(root.get())) {
        ShowStatus(kNoAreaShown);
        Log(kNoAreaLogged);
        return mainWindow ? (rc == 0 ? -1 : rc) : -3;
    }
    cJSON* fix = cJSON_GetObjectItem(root.get(), "FixParam");
    if (mainWindow && fix == nullptr) {
        return 0;
    }
    cJSON* first = cJSON_GetArrayItem(fix, 0);
    if (first == nullptr && !mainWindow) {
        return -2;
    }
    SetNumber(first, "CenterCoordinateX", m_ValidArea.x);
    SetNumber(first, "CenterCoordinateY", m_ValidArea.y);
    SetNumber(first, "Radius", m_ValidArea.radius);
    m_ValidAreaLast = m_ValidArea;
    reply.clear();
    rc = HttpPut(kVideoMode, auth, qvsession::Print(root.get(), true), reply);
    if (rc != 0 && !mainWindow) {
        return rc;
    }
    reply.clear();
    rc = HttpGet(kVideoMode, auth, "", reply);
    if (mainWindow ? rc < 0 : rc != 0) {
        return rc;
    }
    Json back = rc == 0 ? ParseJson(reply) : nullptr;
    if (back == nullptr) {
        ShowStatus(kNoAreaShown);
        Log(kNoAreaLogged);
        return mainWindow ? (rc == 0 ? -1 : rc) : -3;
    }
    const cJSON* entry = cJSON_GetArrayItem(Member(back.get(), "FixParam"), 0);
    if (entry == nullptr && mainWindow) {
        return 0;
    }
    const int expected[3] = {m_ValidArea.x, m_ValidArea.y, m_ValidArea.radius};
    const char* names[3] = {"CenterCoordinateX", "CenterCoordinateY", "Radius"};
    for (int i = 0; i < 3; ++i) {
        const cJSON* item = Member(entry, names[i]);
        if (!cJSON_IsNumber(item)) {
            return -2;
        }
        if (item->valueint != expected[i]) {
            return -1;
        }
    }
    return 0;
}

bool CDevTestSession::RefreshValidArea() {
    if (GetValidAreaParams() != 0) {
        Log("未能获得有效区域参数");
        return false;
    }
    const BrightArea a = GetEffectiveBrightArea();
    if ((m_ValidArea.x < 11 || m_ValidArea.y < 11 || m_ValidArea.radius <= 10) && !a.IsZero()) {
        // One snapshot of the bright area: the decoder thread writes it.
        // None measured: the circle stays as the camera gave it.
        m_ValidArea.x = a.left + (a.right - a.left) / 2;
        m_ValidArea.y = a.top + (a.bottom - a.top) / 2;
        m_ValidArea.radius =
            m_ValidArea.y < m_ValidArea.x ? (a.right - a.left) / 2 : (a.bottom - a.top) / 2;
    }
    if (m_ValidArea.x == 0 && m_ValidArea.y == 0 && m_ValidArea.radius == 0) {
        return false;
    }
    m_ValidAreaApplied = m_ValidArea;
    return true;
}

int VersionEndsWithMarker(std::string_view version) {
    constexpr std::string_view kMarker = "57801223";
    const std::string_view tail =
        version.size() > kMarker.size() ? version.substr(version.size() - kMarker.size()) : version;
    return tail == kMarker ? 1 : 0;
}
