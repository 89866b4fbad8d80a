// custom_fixture.h - a station with one session of window 0 and a camera
// simulator carrying the factory and customisation profiles on loopback;
// the customisation provider is installed for the test. Helpers read what
// the operator saw (status lines, lists) and what the camera received.
#pragma once

#include <cjson/cJSON.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "camsim/custom.h"
#include "session/sessionoutput.h"
#include "session_fixture.h"

namespace customtest {

// A sink that keeps every line as "kind:text".
class RecordingOutput : public SessionOutput {
  public:
    void Status(std::string_view t) override { Add("status:" + std::string(t)); }
    void ChannelLog(std::string_view t) override { Add("channel:" + std::string(t)); }
    void SessionLog(std::string_view t) override { Add("session:" + std::string(t)); }
    void Passed(std::string_view t) override { Add("passed:" + std::string(t)); }
    void Failed(std::string_view t) override { Add("failed:" + std::string(t)); }
    void DeviceInfo(std::string_view t) override { Add("info:" + std::string(t)); }
    void ResultLine(std::string_view t, int code) override {
        Add("result" + std::to_string(code) + ":" + std::string(t));
    }
    void Caption(bool on, std::string_view t) override {
        Add(std::string(on ? "caption:" : "caption-off:") + std::string(t));
    }
    std::vector<std::string> lines;
    // Lines equal to `line` ("kind:text").
    int Count(const std::string& line) {
        std::lock_guard<std::mutex> lock(mutex_);
        int n = 0;
        for (const std::string& l : lines) {
            n += l == line ? 1 : 0;
        }
        return n;
    }

  private:
    void Add(std::string line) {
        std::lock_guard<std::mutex> lock(mutex_);
        lines.push_back(std::move(line));
    }
    std::mutex mutex_;
};

class CustomTest : public sessiontest::SessionTest {
  protected:
    void SetUp() override;
    void TearDown() override;

    // The factory and customisation profiles (again, after ClearRoutes).
    void StartProfiles();
    // The status line showed `text` (overlay result code 1).
    bool Shown(const std::string& text) const;
    int ShownCount(const std::string& text) const;
    // The passed (1) or failed (0) list received `text`.
    bool Listed(const std::string& text, int kind) const;
    // "METHOD target" of every request, in order.
    std::vector<std::string> Requests();
    // The bodies of the requests to `target` with `method`.
    std::vector<std::string> Bodies(const std::string& method, const std::string& target);
    // The camera's stored OEM document, parsed (owned by the caller's holder).
    static std::string Member(const std::string& document, const char* object, const char* name);

    std::unique_ptr<CDevTestSession> session_;
};

// A CustomTest whose session reports to sink_ from SetUp to TearDown.
class RecordedOutputTest : public CustomTest {
  protected:
    void SetUp() override {
        CustomTest::SetUp();
        session_->SetOutput(&sink_);
    }
    void TearDown() override {
        session_->SetOutput(nullptr);
        CustomTest::TearDown();
    }

    RecordingOutput sink_;
};

// Parsed JSON with its own deleter.
struct Json {
    explicit Json(const std::string& text) : root(cJSON_Parse(text.c_str())) {}
    ~Json() { cJSON_Delete(root); }
    Json(const Json&) = delete;
    Json& operator=(const Json&) = delete;
    cJSON* root;
};

// The printed (unformatted) value of object.name in a document ("" when
// missing; "<absent object>" when the object is missing).
std::string Value(const std::string& document, const char* object, const char* name);
// The document with its member objects compared as JSON (order-free).
bool SameJson(const std::string& a, const std::string& b);

}  // namespace customtest
