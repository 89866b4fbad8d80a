// uploads_fixture.h - what the upload tests share: the factory tests'
// program folder and fake session (factory_fixture.h) with the upload store
// made in it, the session's identity, and a camera simulator with the
// production record on port 80 of a loopback address of its own (binding
// port 80 needs root, which CI has; elsewhere those tests skip and say so).
#pragma once

#include <unistd.h>

#include <cjson/cJSON.h>

#include <atomic>
#include <memory>
#include <string>

#include "camsim/camera.h"
#include "camsim/productionrecord.h"
#include "factory_fixture.h"
#include "production/uploadstore.h"

namespace uploadstest {

class UploadsTest : public factorytest::FactoryTest {
  protected:
    void SetUp() override {
        FactoryTest::SetUp();
        // Peers here answer or refuse at once; the budgets only have to
        // outlast a loaded sanitizer build.
        qvcommon::HttpBudgets budgets;
        budgets.connectMs = 3000;
        budgets.sendMs = 3000;
        budgets.receiveMs = 3000;
        budgets.connectAttempts = 1;
        production::test::SetFactoryClientBudgets(&budgets);
        ASSERT_EQ(store.Init(), 1);
        session.upload.store = &store;
        session.upload.customerId = 7;
        session.fields.userId = "U01";
        session.fields.stationId = "P02";
        session.fields.cameraUser = "admin";
        session.fields.cameraPassword = "cam-pass";
        session.fields.model = "QV-SIM1";
    }
    void TearDown() override {
        if (camera_) {
            camera_->Stop();
        }
        FactoryTest::TearDown();
    }

    // A camera with an empty production record on port 80 of its own
    // loopback address; false (and the test should skip) when port 80
    // cannot be bound.
    bool StartCamera() {
        static std::atomic<int> next{10};
        camera_ = std::make_unique<camsim::Camera>();
        camera_->SetAuth(camsim::AuthPolicy::Require("admin", "cam-pass"));
        camsim::AddProductionRecord(*camera_);
        // ctest runs each test in a process of its own, in parallel: the
        // process number keeps their addresses apart.
        const std::string address = "127.44." + std::to_string(::getpid() % 250 + 1) + "." +
                                    std::to_string(next++ % 250 + 2);
        if (camera_->Start(address, 80) != 0) {
            camera_.reset();
            return false;
        }
        session.upload.cameraAddress = address;
        return true;
    }
    camsim::Camera& Camera() { return *camera_; }

    // The rows of a store file as the sqlite3 CLI prints them.
    std::string Rows(const char* db, const char* query) { return records::Sqlite3(db, query); }

    UploadStore store;

  private:
    std::unique_ptr<camsim::Camera> camera_;
};

// Skips the test when `started`, a start of peers on port 80 of a loopback
// address, is false.
#define QV_PORT80_STARTED_OR_SKIP(started)                                              \
    do {                                                                                \
        if (!(started)) {                                                               \
            GTEST_SKIP() << "port 80 of a loopback address cannot be bound (not root)"; \
        }                                                                               \
    } while (0)
#define QV_START_CAMERA_OR_SKIP() QV_PORT80_STARTED_OR_SKIP(StartCamera())

// Whether the text is one whole JSON document.
inline bool ParsesAsJson(const std::string& text) {
    cJSON* root = cJSON_ParseWithLength(text.data(), text.size());
    cJSON_Delete(root);
    return root != nullptr;
}

}  // namespace uploadstest
