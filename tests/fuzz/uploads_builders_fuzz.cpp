// Any description text through the builders that parse it: the advanced
// parameter list and the MES record always leave a JSON object, however
// long, and never cut it.
#include <cjson/cJSON.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "common/logfile.h"
#include "production/mes.h"
#include "production/nullproductionsession.h"
#include "production/resultupload.h"

namespace {

bool IsObject(const std::string& text) {
    cJSON* root = cJSON_ParseWithLength(text.data(), text.size());
    const bool ok = cJSON_IsObject(root);
    cJSON_Delete(root);
    return ok;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool once = [] {
        SetLogDir("/nonexistent-qv-fuzz/logs");  // lines are dropped
        return true;
    }();
    (void)once;
    NullProductionSession s;
    s.upload.items.switchSound.on = true;
    s.upload.items.advanceOem.on = true;
    s.upload.items.deviceName = {true, "n"};
    s.upload.mes.uploadLineName = true;
    s.upload.mes.uploadStationName = (size & 1) != 0;
    s.fields.model = "QV";
    std::string description(reinterpret_cast<const char*>(data), size);
    BuildAdvancedParamList(s, description);
    if (!IsObject(description)) {
        std::abort();
    }
    std::string mes(reinterpret_cast<const char*>(data), size);
    RecordMesInfo(s, mes);
    if (!IsObject(mes)) {
        std::abort();
    }
    return 0;
}
