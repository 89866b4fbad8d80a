/*
 * Builds the station the customisation tests run on and reads back what happened there. SetUp
 * starts the camera with its profiles, then makes the session, and TearDown undoes this in
 * reverse. The query helpers compare exact overlay events of window 0 or filter the camera's
 * request log, so their answers cover the time since that record was last cleared.
 */
#include "custom_fixture.h"

#include <algorithm>

#include "camsim/factory.h"
#include "custom/customprovider.h"
#include "session/moduletestsprovider.h"

namespace customtest {

void CustomTest::SetUp() {
    SessionTest::SetUp();
    custom::InstallCustomProvider();
    StartCamera();
    camsim::AddCustomProfile(camera_);
    camera_.State().Update([](camsim::StateData& d) { d.values.clear(); });
    session_ = MakeSession();
    session_->m_sDevSerial = "QVSIM0000000000000001";
    // Cleared last, so Requests() begins with the test's own traffic.
    camera_.Log().Clear();
}

void CustomTest::TearDown() {
    // The session goes before the provider it was set up with.
    session_.reset();
    SetModuleTestsProvider(nullptr);
    SessionTest::TearDown();
}

void CustomTest::StartProfiles() {
    camsim::AddFactoryProfile(camera_);
    camsim::AddCustomProfile(camera_);
}

int CustomTest::ShownCount(const std::string& text) const {
    const std::vector<std::string> e = cells_[0].Events();
    return static_cast<int>(std::count(e.begin(), e.end(), "Result:" + text + ":1"));
}

bool CustomTest::Shown(const std::string& text) const {
    return ShownCount(text) > 0;
}

bool CustomTest::Listed(const std::string& text, int kind) const {
    const std::vector<std::string> e = cells_[0].Events();
    return std::find(e.begin(), e.end(), "Text:" + text + ":" + std::to_string(kind)) != e.end();
}

std::vector<std::string> CustomTest::Requests() {
    return sessiontest::Targets(camera_);
}

std::vector<std::string> CustomTest::Bodies(const std::string& method, const std::string& target) {
    std::vector<std::string> out;
    for (const camsim::Request& r : camera_.Log().Snapshot()) {
        if (r.method == method && r.target == target) {
            out.push_back(r.body);
        }
    }
    return out;
}

std::string Value(const std::string& document, const char* object, const char* name) {
    Json j(document);
    // A null object name means the document's root. Text that does not parse also ends as "<absent
    // object>".
    const cJSON* o = object != nullptr ? cJSON_GetObjectItemCaseSensitive(j.root, object) : j.root;
    if (o == nullptr) {
        return "<absent object>";
    }
    const cJSON* v = cJSON_GetObjectItemCaseSensitive(o, name);
    if (v == nullptr) {
        return "";
    }
    // cJSON allocates the printed text, so it is copied and then released with cJSON_free.
    char* printed = cJSON_PrintUnformatted(v);
    std::string out = printed;
    cJSON_free(printed);
    return out;
}

bool SameJson(const std::string& a, const std::string& b) {
    Json x(a);
    Json y(b);
    // Unparsable text equals nothing, not even itself; the 1 makes names case-sensitive.
    return x.root != nullptr && y.root != nullptr && cJSON_Compare(x.root, y.root, 1) != 0;
}

}  // namespace customtest
