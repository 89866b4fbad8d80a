// The program-wide credential under the station's real load: four test
// threads request from four cameras while the UI thread replaces the
// credential. Every request must carry one whole credential (never a mix of
// the old and the new, never a cut one), and no credential or password may
// reach a log file.
#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>

#include "camsim/camera.h"
#include "common/base64.h"
#include "common/camerarequest.h"
#include "common/devhttp.h"
#include "common/httpauth.h"
#include "http_fixture.h"
#include "session/devtestsession.h"

namespace {

class CredentialThreads : public httptest::HttpTest {};

TEST_F(CredentialThreads, EveryRequestCarriesOneWholeCredential) {
    constexpr int kThreads = 4;
    constexpr int kRequests = 200;
    const std::string passwordA = "pw-A-3f9c";
    const std::string passwordB = std::string(214, 'b') + "-pw-B";  // a 300-character credential
    const std::string credA = Base64Encode("admin:" + passwordA);
    const std::string credB = Base64Encode("admin:" + passwordB);
    ASSERT_EQ(credB.size(), 300u);

    camsim::Camera cameras[kThreads];
    for (camsim::Camera& c : cameras) {
        c.AddRoute(camsim::Route::Scripted("GET", "/NetSDK/System/time/localTime",
                                           {camsim::Reply::Json("{\"localTime\":\"x\"}")}));
        ASSERT_EQ(c.Start(), 0);
    }
    SetHttpAuthorization(credA.c_str());
    // The station's own budgets: the fixture's short ones are meant for
    // single requests, and four threads with a busy writer on a loaded
    // sanitizer run can wait longer than that for a reply.
    qvcommon::SetCameraHttpTuning(qvcommon::CameraHttpTuning{});

    std::atomic<int> running{kThreads};
    std::thread writer([&] {
        // Switches until the test threads are done (the settings window
        // confirmed again and again).
        for (int i = 0; running.load() > 0; ++i) {
            SetHttpAuthorization(i % 2 == 0 ? credB.c_str() : credA.c_str());
            std::this_thread::yield();
        }
    });
    std::vector<std::thread> testers;
    std::atomic<int> failures{0};
    for (int t = 0; t < kThreads; ++t) {
        testers.emplace_back([&, t] {
            CDevTestSession session{CDevTestSession::RequestsOnly{}};
            session.m_nWndIndex = t;
            session.DevIP = "127.0.0.1";
            session.DevPort = cameras[t].PortText();
            for (int i = 0; i < kRequests; ++i) {
                std::string reply;
                const int rc = t % 2 == 0 ? session.HttpGet("/NetSDK/System/time/localTime",
                                                            GetHttpAuthorization(), "", reply)
                                          : DevHttpGet("127.0.0.1", session.DevPort,
                                                       "/NetSDK/System/time/localTime", "", reply);
                if (rc != 0) {
                    failures.fetch_add(1);
                }
            }
            running.fetch_sub(1);
        });
    }
    for (std::thread& t : testers) {
        t.join();
    }
    writer.join();

    EXPECT_EQ(failures.load(), 0);
    std::set<std::string> seen;
    for (camsim::Camera& c : cameras) {
        const auto log = c.Log().Snapshot();
        ASSERT_EQ(log.size(), static_cast<size_t>(kRequests));
        for (const camsim::Request& r : log) {
            ASSERT_EQ(r.HeaderCount("Authorization"), 1);
            const std::string value = *r.HeaderValue("Authorization");
            ASSERT_TRUE(value == "Basic " + credA || value == "Basic " + credB)
                << "a credential of " << value.size() << " characters";
            seen.insert(value);
        }
    }
    EXPECT_EQ(seen.size(), 2u) << "both credentials were in use while the requests ran";

    const std::string logs = AllLogBytes();
    for (const std::string& secret : {credA, credB, passwordA, passwordB}) {
        EXPECT_EQ(logs.find(secret), std::string::npos);
    }
}

}  // namespace
