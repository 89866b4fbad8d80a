// The scriptable ProductionSession of the production tests.
#include "qvtest/fakeproductionsession.h"

#include <cstdlib>

namespace qvtest {

namespace {

// Plays scripted answers to the production code and records its calls for the test to check. Next
// feeds the Wi-Fi and 4G checks: with 3, 5 queued it returns 3, then 5 from then on, as the last
// answer is not removed.
int Next(std::deque<int>& answers) {
    if (answers.empty()) {
        return 0;
    }
    const int value = answers.front();
    if (answers.size() > 1) {
        answers.pop_front();
    }
    return value;
}

// Missing parts become 0: "2.5" gives 2, 5, 0, because `pos` moves to the end of the text, where
// strtol finds no digits.
void ThreeNumbers(const std::string& text, long out[3]) {
    size_t pos = 0;
    for (int i = 0; i < 3; ++i) {
        out[i] = std::strtol(text.c_str() + pos, nullptr, 10);
        const size_t dot = text.find('.', pos);
        pos = dot == std::string::npos ? text.size() : dot + 1;
    }
}

}  // namespace

int CompareThreePartVersions(const std::string& a, const std::string& b) {
    long x[3] = {}, y[3] = {};
    ThreeNumbers(a, x);
    ThreeNumbers(b, y);
    for (int i = 0; i < 3; ++i) {
        if (x[i] != y[i]) {
            return x[i] < y[i] ? -1 : 1;
        }
    }
    return 0;
}

FakeProductionSession::FakeProductionSession() {
    fields.windowIndex = 0;
    fields.cameraUser = "admin";
}

void FakeProductionSession::ShowStatus(std::string_view text) {
    statuses.emplace_back(text);
}

void FakeProductionSession::AddOverlayText(std::string_view text, int kind) {
    overlay.emplace_back(std::string(text), kind);
}

bool FakeProductionSession::FinishFailed() {
    ++finishFailedCalls;
    return true;
}

int FakeProductionSession::GetWifiModuleStatus() {
    ++wifiCalls;
    return Next(wifiAnswers);
}

int FakeProductionSession::Check4GModule() {
    ++fourGCalls;
    return Next(fourGAnswers);
}

int FakeProductionSession::GatewayCheck4G() {
    ++gatewayCalls;
    // Captured during the call, since the flag may have changed again by the time the test looks.
    pausedDuringGatewayCheck = linkCheckPaused.load();
    return gateway4GAnswer;
}

int FakeProductionSession::CompareVersion(const std::string& a, const std::string& b) {
    return CompareThreePartVersions(a, b);
}

}  // namespace qvtest
