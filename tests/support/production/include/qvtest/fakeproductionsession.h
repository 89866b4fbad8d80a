// qvtest/fakeproductionsession.h - a scriptable ProductionSession for the
// production tests: it records what the operations showed and set, and
// answers the camera checks from a script.
//
// The camera checks answer from a queue (front first, the last answer
// repeating; empty: 0) and count their calls. CompareVersion compares the
// first three dot-separated numbers, as the station's does. Built and used
// on one test thread; the flags are atomics, since a test may read the pause
// flag while a worker sleeps in the rules.
#pragma once

#include <atomic>
#include <deque>
#include <string>
#include <utility>
#include <vector>

#include "production/productionsession.h"

namespace qvtest {

class FakeProductionSession : public ProductionSession {
  public:
    FakeProductionSession();

    void ShowStatus(std::string_view text) override;
    void AddOverlayText(std::string_view text, int kind) override;
    bool FinishFailed() override;
    int GetWifiModuleStatus() override;
    int Check4GModule() override;
    int GatewayCheck4G() override;
    int CompareVersion(const std::string& a, const std::string& b) override;
    bool HasVersionCompare() override { return hasVersionCompare; }
    void SetPrintAllowed(bool allowed) override { printAllowed = allowed; }
    bool PrintAllowed() const override { return printAllowed; }
    void SetLinkCheckPaused(bool paused) override { linkCheckPaused = paused; }
    void SetFactoryServerFlag(bool on) override { factoryFlag = on; }
    void SetFactoryServerText(std::string_view text) override { factoryText = text; }

    // Scripts.
    std::deque<int> wifiAnswers;
    std::deque<int> fourGAnswers;
    int gateway4GAnswer = 0;
    bool hasVersionCompare = true;

    // What happened.
    std::vector<std::string> statuses;
    std::vector<std::pair<std::string, int>> overlay;
    int finishFailedCalls = 0;
    int wifiCalls = 0;
    int fourGCalls = 0;
    int gatewayCalls = 0;
    bool pausedDuringGatewayCheck = false;
    std::atomic<bool> printAllowed{true};
    std::atomic<bool> linkCheckPaused{false};
    bool factoryFlag = false;
    std::string factoryText;
};

// "a.b.c.x" against "a.b.c.x" by the first three numbers: -1, 0, 1.
int CompareThreePartVersions(const std::string& a, const std::string& b);

}  // namespace qvtest
