// production/nullproductionsession.h: a production session with no camera
// and no window behind it. The camera-side operations answer "not
// available" (-1, no version comparison, printing not allowed), the flags
// are not kept, and the window's texts are dropped; the shell tools derive
// from it to show those texts (production/printingsession.h), the fuzz
// targets use it as it is.
#pragma once

#include <string>
#include <string_view>

#include "production/productionsession.h"

class NullProductionSession : public ProductionSession {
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
