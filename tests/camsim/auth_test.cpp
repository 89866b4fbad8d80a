// The simulator's three authorisation modes, decided from the request's
// Authorization header as a camera would.
#include <gtest/gtest.h>

#include "camsim/camera.h"
#include "raw_client.h"

namespace {

using camsimtest::Exchange;
using camsimtest::Get;

// "HTTP/1.1 " is nine characters long, so the status digits sit at offsets 9 to 11 and a reply
// needs at least 12 bytes. An empty reply gives -1, and the "<no connection>" text of a failed
// exchange gives 0, so neither can pass for a status expected here.
int StatusOf(const std::string& reply) {
    return reply.size() >= 12 ? std::atoi(reply.substr(9, 3).c_str()) : -1;
}

TEST(CamsimAuth, EachModeLetsInExactlyItsCredentials) {
    // Two rows differ from others in one point only: a correct header sent twice is refused
    // although it is accepted when sent once, and the header that Require("admin", "") accepts is
    // refused by RequireEmpty.
    const struct {
        const char* name;
        camsim::AuthPolicy policy;
        const char* header;  // extra header lines of the request
        int status;
    } cases[] = {
        {"any: none", camsim::AuthPolicy::Any(), "", 200},
        {"any: garbage", camsim::AuthPolicy::Any(), "Authorization: Digest x\r\n", 200},
        {"require: right", camsim::AuthPolicy::Require("admin", "pw"),
         "Authorization: Basic YWRtaW46cHc=\r\n", 200},
        {"require: wrong password", camsim::AuthPolicy::Require("admin", "pw"),
         "Authorization: Basic YWRtaW46cHg=\r\n", 401},
        {"require: none", camsim::AuthPolicy::Require("admin", "pw"), "", 401},
        {"require: empty", camsim::AuthPolicy::Require("admin", "pw"), "Authorization: Basic \r\n",
         401},
        {"require: not Base64", camsim::AuthPolicy::Require("admin", "pw"),
         "Authorization: Basic !!!!\r\n", 401},
        {"require: two headers", camsim::AuthPolicy::Require("admin", "pw"),
         "Authorization: Basic YWRtaW46cHc=\r\nAuthorization: Basic YWRtaW46cHc=\r\n", 401},
        {"require: admin with empty password", camsim::AuthPolicy::Require("admin", ""),
         "Authorization: Basic YWRtaW46\r\n", 200},
        {"empty: empty", camsim::AuthPolicy::RequireEmpty(), "Authorization: Basic \r\n", 200},
        {"empty: a credential", camsim::AuthPolicy::RequireEmpty(),
         "Authorization: Basic YWRtaW46\r\n", 401},
        {"empty: none", camsim::AuthPolicy::RequireEmpty(), "", 401},
    };
    // One camera serves the whole table: the policy is switched while it listens, and each request
    // opens its own connection, so no row depends on the one before.
    camsim::Camera camera;
    camera.AddRoute(camsim::Route::Scripted("GET", "/a", {camsim::Reply::Text(200, "in")}));
    ASSERT_EQ(camera.Start(), 0);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        camera.SetAuth(c.policy);
        const std::string reply = Exchange(camera.Port(), Get("/a", c.header));
        EXPECT_EQ(StatusOf(reply), c.status) << reply;
        if (c.status == 401) {
            // The search includes the line ends on both sides, so the challenge must be a complete
            // header line with nothing added to it.
            EXPECT_NE(reply.find("\r\nWWW-Authenticate: Basic realm=\"camsim\"\r\n"),
                      std::string::npos);
        }
    }
}

TEST(CamsimAuth, OpenRouteNeedsNoCredential) {
    camsim::Camera camera;
    camera.SetAuth(camsim::AuthPolicy::Require("admin", "pw"));
    camsim::Route open = camsim::Route::Scripted("POST", "/UidMacApi/set_sn_mac.php",
                                                 {camsim::Reply::Json("{\"ack\":\"200\"}")});
    // The flag is set on the route before AddRoute and exempts that route alone from the policy.
    open.open = true;
    camera.AddRoute(open);
    ASSERT_EQ(camera.Start(), 0);
    const std::string reply =
        Exchange(camera.Port(),
                 "POST /UidMacApi/set_sn_mac.php HTTP/1.1\r\nContent-Length: 3\r\n"
                 "Connection: close\r\n\r\nx=1");
    EXPECT_EQ(StatusOf(reply), 200);
    // No route exists for "/other", yet the answer is 401 and not 404: the credential is judged
    // before a missing route is reported.
    EXPECT_EQ(StatusOf(Exchange(camera.Port(), Get("/other"))), 401);
}

}  // namespace
