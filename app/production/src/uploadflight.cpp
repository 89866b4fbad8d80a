// The in-flight serials and the step hook (see production/uploadflight.h).
#include "production/uploadflight.h"

#include <atomic>
#include <map>

namespace {

// Counts uploads under way per serial, so that a retry pass can skip a serial a first send still
// holds. No function here locks the map; callers hold UploadStoreLock() for it, while the hook is
// atomic.
std::map<std::string, int>& InFlight() {  // UploadStoreLock()
    static auto* serials = new std::map<std::string, int>();
    return *serials;
}

std::atomic<production::test::UploadStepHook> g_hook{nullptr};

}  // namespace

void MarkUploadInFlight(const std::string& serial) {
    ++InFlight()[serial];
}

void ClearUploadInFlight(const std::string& serial) {
    auto it = InFlight().find(serial);
    // After two marks the first clear leaves 1; the second reaches 0 and must erase, because
    // IsUploadInFlight tests presence alone.
    if (it != InFlight().end() && --it->second <= 0) {
        InFlight().erase(it);
    }
}

bool IsUploadInFlight(const std::string& serial) {
    return InFlight().count(serial) != 0;
}

void RunUploadStepHook(UploadStep step, const std::string& serial) {
    if (const auto hook = g_hook.load()) {
        hook(step, serial);
    }
}

namespace production::test {
void SetUploadStepHook(UploadStepHook hook) {
    g_hook.store(hook);
}
}  // namespace production::test
