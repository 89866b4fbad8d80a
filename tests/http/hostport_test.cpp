// "host" or "host:port" of a configured server: what is accepted, and every
// text that could change where or how a request goes is refused.
#include <gtest/gtest.h>

#include <string>

#include "common/httptransport.h"

namespace {

TEST(SplitHostPort, AcceptsHostAndPortAndRefusesTheRest) {
    struct Case {
        const char* text;
        bool ok;
        const char* host;
        uint16_t port;
    };
    const Case cases[] = {
        {"records.line", true, "records.line", 80},
        {"127.0.0.3:8080", true, "127.0.0.3", 8080},
        {"h:1", true, "h", 1},
        {"h:65535", true, "h", 65535},
        {"", false, "", 80},
        {":80", false, "", 80},
        {"h:", false, "", 80},
        {"h:0", false, "", 80},
        {"h:65536", false, "", 80},
        {"h:099999", false, "", 80},
        {"h:8x", false, "", 80},
        {"h:1:2", false, "", 80},
        {"h 1", false, "", 80},
        {"h/path", false, "", 80},
        {"user@h", false, "", 80},
        {"h\r\nX: 1", false, "", 80},
        {"h\n", false, "", 80},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::string host = "stale";
        uint16_t port = 1;
        EXPECT_EQ(qvcommon::SplitHostPort(c.text, host, port), c.ok);
        EXPECT_EQ(host, c.host);
        if (c.ok) {
            EXPECT_EQ(port, c.port);
        }
    }
}

}  // namespace
