// The main window's side of the flow for session-level tests: only the
// finishes the session asks for are kept (true passed, false failed).
#pragma once

#include <string_view>
#include <vector>

#include "session/mainwindowflow.h"

namespace customtest {

class FinishRecordingFlow : public IMainWindowFlow {
  public:
    void SetResult(std::string_view, int) override {}
    void EnableValidAreaControls(bool) override {}
    void ShowCurrentAddress(std::string_view) override {}
    void ClearRunDisplay() override {}
    void ReloadTestConfig() override {}
    bool FinishFailed() override {
        finishes.push_back(false);
        return true;
    }
    bool FinishPassed() override {
        finishes.push_back(true);
        return true;
    }
    bool SaveIdAndRegisterSerial() override { return true; }

    std::vector<bool> finishes;
};

}  // namespace customtest
