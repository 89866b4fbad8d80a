// Any description text through the builders that parse it: the advanced
// parameter list and the MES record always leave a JSON object, however
// long, and never cut it.
#include <cjson/cJSON.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "common/logfile.h"
#include "production/mes.h"
#include "production/productionsession.h"
#include "production/resultupload.h"

namespace {

class NullSession : public ProductionSession {
  public:
    void ShowStatus(std::string_view) override {}
    void AddOverlayText(std::string_view, int) override {}
    bool FinishFailed() override { return true; }
    int GetWifiModuleStatus() override { return -1; }
    int Check4GModule() override { return -1; }
    int GatewayCheck4G() override { return -1; }
    int CompareVersion(const std::string&, const std::string&) override { return 0; }
    bool HasVersionCompare() override { return false; }
    void SetPrintAllowed(bool) override {}
    bool PrintAllowed() const override { return false; }
    void SetLinkCheckPaused(bool) override {}
    void SetFactoryServerFlag(bool) override {}
    void SetFactoryServerText(std::string_view) override {}
};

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
    NullSession s;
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
