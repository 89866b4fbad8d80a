// JSON scenarios: the example camera as a new user runs it, and the clear
// errors of scenarios that cannot be understood.
#include "camsim/scenario.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "raw_client.h"

namespace {

using camsimtest::Exchange;
using camsimtest::Get;

// Scenario text goes into ApplyScenario, which sets up a camera and fills a ScenarioPlace with the
// address and port to start on. The tests then start that camera and look at its raw replies, so
// ApplyScenario has to run before Start. When a scenario cannot be used, ApplyScenario returns
// false and leaves a message in the error string; those cameras are not started.
std::string ExamplesFolder() {
    const char* source = std::getenv("QV_SOURCE_DIR");
    // Without the variable the path is relative to the working directory, so it resolves only when
    // the test runs from the top of the source tree.
    return std::string(source != nullptr ? source : ".") + "/tools/camsim/examples";
}

TEST(CamsimScenario, ExampleCameraAnswersWithItsPassword) {
    std::ifstream in(ExamplesFolder() + "/camera.json");
    // Stopping here keeps a wrong folder from showing up later as a JSON error about empty text.
    ASSERT_TRUE(in) << "run through ctest (QV_SOURCE_DIR)";
    std::ostringstream text;
    text << in.rdbuf();
    camsim::Camera camera;
    camsim::ScenarioPlace place;
    std::string error;
    ASSERT_TRUE(camsim::ApplyScenario(text.str(), ExamplesFolder(), camera, place, error)) << error;
    ASSERT_EQ(camera.Start(place.address, place.port), 0);
    // admin:camsim-demo, the example's password file.
    const std::string ok = Exchange(camera.Port(), Get("/NetSDK/System/deviceInfo",
                                                       "Authorization: Basic "
                                                       "YWRtaW46Y2Ftc2ltLWRlbW8=\r\n"));
    EXPECT_EQ(ok.rfind("HTTP/1.1 200", 0), 0u) << ok;
    EXPECT_NE(ok.find("\"serialNumber\":\"QVSIM0000000000000001\""), std::string::npos);
    // The same request without credentials gets 401, which proves that the 200 above came from the
    // password and not from an open route.
    EXPECT_EQ(Exchange(camera.Port(), Get("/NetSDK/System/deviceInfo")).rfind("HTTP/1.1 401", 0),
              0u);
}

TEST(CamsimScenario, ScriptedRoutesAndModes) {
    // Port 0 lets the system pick a free port, which is why the requests below ask camera.Port()
    // and not the scenario. The factory route holds two replies, given out one per request.
    const std::string json = R"({
        "port": 0, "mode": "normal", "auth": {"mode": "empty"},
        "routes": [
          {"method": "GET", "path": "netsdk/factory?cmd=BATTERY_TEST", "cycle": true,
           "replies": [{"json": {"value": 1}}, {"status": 500, "body": "x", "framing": "close"}]},
          {"path": "/doc", "resource": {"a": 1}, "putResult": {"statusCode": 0}}
        ]})";
    camsim::Camera camera;
    camsim::ScenarioPlace place;
    std::string error;
    ASSERT_TRUE(camsim::ApplyScenario(json, ".", camera, place, error)) << error;
    ASSERT_EQ(camera.Start(place.address, place.port), 0);
    // The scheme is followed by no credentials at all, and the auth mode "empty" of this scenario
    // accepts that.
    const std::string auth = "Authorization: Basic \r\n";
    const std::string first =
        Exchange(camera.Port(), Get("/netsdk/factory?cmd=BATTERY_TEST", auth));
    // A reply written as "json" brings its own content type, and its value is sent without spaces:
    // {"value": 1} arrives as {"value":1}.
    EXPECT_NE(first.find("Content-Type: application/json\r\n"), std::string::npos);
    EXPECT_NE(first.find("{\"value\":1}"), std::string::npos);
    // The second request gets the second scripted reply, compared byte for byte. With "close"
    // framing there is no Content-Length, so the end of the connection marks the end of the body.
    EXPECT_EQ(Exchange(camera.Port(), Get("/netsdk/factory?cmd=BATTERY_TEST", auth)),
              "HTTP/1.1 500 Internal Server Error\r\nConnection: close\r\n\r\nx");
    // This route has no method and no "replies"; a "resource" is enough, and GET returns it as
    // compact JSON.
    EXPECT_NE(Exchange(camera.Port(), Get("/doc", auth)).find("{\"a\":1}"), std::string::npos);
}

TEST(CamsimScenario, UnderstandableErrors) {
    // Each row pairs a scenario with a fragment of its message, so the wording around the fragment
    // can change without breaking the test. Port 70000 is a number, but lies above the limit of
    // 65535.
    const struct {
        const char* json;
        const char* error;
    } cases[] = {
        {"", "not a JSON object"},
        {"[]", "not a JSON object"},
        {R"({"port": 70000})", "wrong kind"},
        {R"({"mode": "sleepy"})", "unknown mode"},
        {R"({"auth": {"mode": "require", "password_file": "/nonexistent/pw"}})",
         "cannot read the password file"},
        {R"({"routes": [{"method": "GET"}]})", "needs a \"path\""},
        {R"({"routes": [{"path": "/a"}]})", "needs \"replies\""},
        {R"({"routes": [{"path": "/a", "replies": [{"framing": "odd"}]}]})", "unknown framing"},
        {R"({"routes": [{"path": "/a", "replies": [{"headers": [["only-name"]]}]}]})",
         "[name, value]"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        // Fresh objects for each row keep anything a refused scenario left behind, its message
        // included, out of the next one.
        camsim::Camera camera;
        camsim::ScenarioPlace place;
        std::string error;
        EXPECT_FALSE(camsim::ApplyScenario(c.json, ".", camera, place, error));
        EXPECT_NE(error.find(c.error), std::string::npos) << error;
    }
}

}  // namespace

namespace {

using camsimtest::Exchange;
using camsimtest::Get;

// Guards the factory profile from a scenario file, and a scenario's own
// route taking precedence over the profile's.
TEST(CamsimScenario, FactoryProfileServesTheFactoryEndpoints) {
    const std::string json = R"({
        "profile": "factory",
        "routes": [{"method": "GET", "path": "/netsdk/V2/Stat/QRProductResult",
                    "replies": [{"json": {"QRProductResult": "1"}}]}]})";
    camsim::Camera camera;
    camsim::ScenarioPlace place;
    std::string error;
    ASSERT_TRUE(camsim::ApplyScenario(json, ".", camera, place, error)) << error;
    // This scenario names neither address nor port, so Start uses what the place holds after
    // ApplyScenario.
    ASSERT_EQ(camera.Start(place.address, place.port), 0);
    const std::string sd = Exchange(camera.Port(), Get("/NetSDK/SDCard/Status"));
    // The body is a JSON string with its quotes, four characters in all, and nothing may follow
    // it.
    EXPECT_EQ(sd.substr(sd.size() - 4), "\"ok\"") << sd;
    const std::string keys = Exchange(camera.Port(), Get("/NetSDK/Factory?cmd=KeyPressStatus"));
    EXPECT_NE(keys.find("{\"KeyName\":\"Reset\",\"Status\":\"up\"}"), std::string::npos) << keys;
    const std::string qr = Exchange(camera.Port(), Get("/netsdk/V2/Stat/QRProductResult"));
    // The body comes from the scenario's reply, so the route was added on top of the profile and
    // did not replace the other endpoints checked above.
    EXPECT_NE(qr.find("{\"QRProductResult\":\"1\"}"), std::string::npos) << qr;

    camsim::Camera other;
    // An unknown profile is an error that names the profile, not a silent fallback. A second
    // camera keeps this attempt away from the one already running.
    EXPECT_FALSE(camsim::ApplyScenario(R"({"profile": "office"})", ".", other, place, error));
    EXPECT_NE(error.find("office"), std::string::npos) << error;
}

}  // namespace
