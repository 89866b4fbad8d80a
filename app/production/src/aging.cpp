// The aging-test check (see production/aging.h).
#include "production/aging.h"

#include <cjson/cJSON.h>

#include "common/logfile.h"
#include "pl/profile.h"
#include "pl/str.h"
#include "production/productionsession.h"

// Turns a camera's aging report into the session's aging verdict. GetAgingStatus fetches the
// reply, ReadAgingReply needs numeric TestStatus and TestTime in it, and CheckAging compares them
// with the session's ini file. The verdict goes to agingVerdict; CheckAging's return value only
// says whether the camera gave a usable answer, so 0 can go with a failed verdict.
int ReadAgingReply(std::string_view reply, int& status, int& minutes) {
    cJSON* root = cJSON_ParseWithLength(reply.data(), reply.size());
    if (root == nullptr) {
        return -1;
    }
    int result = -1;
    const cJSON* state = cJSON_GetObjectItem(root, "TestStatus");
    if (cJSON_IsNumber(state)) {
        // Stored before TestTime is checked, so a reply without a numeric TestTime returns -1 with
        // status already changed.
        status = state->valueint;
        const cJSON* time = cJSON_GetObjectItem(root, "TestTime");
        if (cJSON_IsNumber(time)) {
            minutes = time->valueint;
            result = 0;
        }
    }
    cJSON_Delete(root);
    return result;
}

int GetAgingStatus(ProductionSession& s, int& status, int& minutes) {
    std::string reply;
    const int result = s.CameraGet(kAgingTestPath, reply);
    if (result != 0) {
        s.ShowStatus(pl::str::Format("设备老化检测接口返回失败(错误码%d)", result));
        return -1;
    }
    return ReadAgingReply(reply, status, minutes);
}

int CheckAging(ProductionSession& s) {
    int status = 0;
    int minutes = 0;
    const bool answered = GetAgingStatus(s, status, minutes) == 0;
    bool failed = !answered;
    s.ShowStatus(std::string("\r\n老化状态 ：") + (status == 1 ? "已老化" : "未老化"));
    const int hours = minutes / 60;
    const int rest = minutes % 60;
    s.ShowStatus(pl::str::Format("老化时长 ：%d小时 %d分\r\n", hours, rest));
    if (status != 1) {
        s.ShowStatus("状态: 未老化");
    }
    int standardHours = pl::ProfileInt(s.fields.iniPath, "AgingTest", "nHour", 0);
    int standardMinutes = pl::ProfileInt(s.fields.iniPath, "AgingTest", "nMinute", 0);
    if (standardHours < 0) {
        standardHours = 0;
    }
    // Out-of-range minutes become 2, not 0, so a bad value can't select the zero standard below.
    if (standardMinutes > 59 || standardMinutes < 0) {
        standardMinutes = 2;
    }
    // A zero standard waives duration and status, but a camera without a usable answer still
    // fails.
    if (standardHours == 0 && standardMinutes == 0) {
        WriteSessionLog(s.fields.windowIndex, "老化标准时长为0，默认通过");
    } else {
        // With a standard of 2 h 30, 135 minutes (2 h 15) fails and 185 (3 h 5) passes.
        if (hours < standardHours || (hours == standardHours && rest < standardMinutes)) {
            s.ShowStatus(
                pl::str::Format("时长不达标：标准值 %d小时 %d分", standardHours, standardMinutes));
            failed = true;
        }
        if (status != 1) {
            failed = true;
        }
    }
    s.upload.items.agingVerdict = failed ? 1 : 0;
    return answered ? 0 : 1;
}
