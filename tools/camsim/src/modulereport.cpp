// The camera's 4G module report (see camsim/modulereport.h).
#include "camsim/modulereport.h"

#include <cjson/cJSON.h>

#include "camsim/reply.h"

namespace camsim {
namespace {

// Renders 4G module reports as JSON and turns a list of them into a scripted GET route. Group
// hangs a new object under the root and returns it for filling; the root owns it from then on, so
// the single cJSON_Delete on the root frees the whole tree and groups must not be deleted on their
// own.
cJSON* Group(cJSON* root, const char* name) {
    cJSON* group = cJSON_CreateObject();
    cJSON_AddItemToObject(root, name, group);
    return group;
}

}  // namespace

std::string FourGReportJson(const FourGReport& r) {
    cJSON* root = cJSON_CreateObject();
    cJSON_AddStringToObject(root, "ver", r.ver.c_str());
    cJSON_AddStringToObject(root, "networkStatus", r.networkStatus.c_str());
    cJSON_AddStringToObject(root, "SIMStatus", r.simStatus.c_str());
    cJSON* ati = Group(root, "ATI");
    cJSON_AddStringToObject(ati, "module", r.module.c_str());
    cJSON_AddStringToObject(ati, "type", r.type.c_str());
    cJSON_AddStringToObject(ati, "revision", r.revision.c_str());
    cJSON_AddStringToObject(Group(root, "IMEI"), "code", r.imei.c_str());
    cJSON_AddStringToObject(Group(root, "IMSI"), "code", r.imsi.c_str());
    cJSON_AddStringToObject(Group(root, "ICCID"), "code", r.iccid.c_str());
    // Without a signal the whole CSQ group is left out, rather than sent with zero values.
    if (r.withSignal) {
        cJSON* csq = Group(root, "CSQ");
        cJSON_AddNumberToObject(csq, "signalval", r.signal);
        cJSON_AddNumberToObject(csq, "badcode", r.badCode);
    }
    cJSON* reg = Group(root, "CGREG");
    cJSON_AddNumberToObject(reg, "mode", r.regMode);
    cJSON_AddNumberToObject(reg, "stat", r.regState);
    cJSON_AddStringToObject(reg, "lac", "1A2B");
    cJSON_AddStringToObject(reg, "ci", "0C3D4E");
    cJSON_AddNumberToObject(reg, "act", 7);
    cJSON_AddStringToObject(Group(root, "CGDCONT"), "info", "1,\"IP\",\"cmnet\"");
    char* printed = cJSON_PrintUnformatted(root);
    // The text is copied before the printed buffer is freed; a failed print gives an empty string.
    std::string text = printed != nullptr ? printed : "";
    cJSON_free(printed);
    cJSON_Delete(root);
    return text;
}

// The reports are rendered here, in their given order, so changing them afterwards doesn't alter
// the route's replies.
Route FourGReportRoute(const std::vector<FourGReport>& reports) {
    std::vector<Reply> replies;
    for (const FourGReport& r : reports) {
        replies.push_back(Reply::Json(FourGReportJson(r)));
    }
    return Route::Scripted("GET", kFourGStatusPath, std::move(replies));
}

}  // namespace camsim
