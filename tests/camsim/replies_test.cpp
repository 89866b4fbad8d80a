// Scripted replies as they reach the wire: framing, sequences, cut and
// reset replies, pauses, JSON resources and the identity document.
#include <gtest/gtest.h>

#include <cerrno>

#include "camsim/camera.h"
#include "camsim/factory.h"
#include "raw_client.h"

namespace {

using camsimtest::Exchange;
using camsimtest::Get;

camsim::Reply Framed(std::string body, camsim::Framing framing) {
    camsim::Reply r = camsim::Reply::Text(200, std::move(body), "");
    r.framing = framing;
    return r;
}

TEST(CamsimReplies, EachFramingSendsItsExactBytes) {
    // Seven bytes in pieces of three give chunks of 3, 3 and 1, followed by the closing chunk of
    // size 0.
    camsim::Reply pieces = Framed("abcdefg", camsim::Framing::Chunked);
    pieces.pieceBytes = 3;
    camsim::Reply custom = camsim::Reply::Text(299, "x", "");
    custom.reason = "Odd Reason";
    // The same name is used twice on purpose: both lines must reach the wire, in the order given,
    // and neither merged nor replaced.
    custom.headers.push_back({"X-Order", "1"});
    custom.headers.push_back({"X-Order", "2"});
    const struct {
        const char* name;
        camsim::Reply reply;
        std::string wire;
    } cases[] = {
        {"length", Framed("a\r\nb\n", camsim::Framing::ContentLength),
         "HTTP/1.1 200 OK\r\nContent-Length: 5\r\nConnection: close\r\n\r\na\r\nb\n"},
        {"chunked", Framed("ab", camsim::Framing::Chunked),
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n"
         "2\r\nab\r\n0\r\n\r\n"},
        {"chunked pieces", pieces,
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n"
         "3\r\nabc\r\n3\r\ndef\r\n1\r\ng\r\n0\r\n\r\n"},
        {"close-delimited", Framed("body", camsim::Framing::Close),
         "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\nbody"},
        {"raw", camsim::Reply::RawBytes("NOT HTTP AT ALL\n"), "NOT HTTP AT ALL\n"},
        {"status, reason and headers as given", custom,
         "HTTP/1.1 299 Odd Reason\r\nX-Order: 1\r\nX-Order: 2\r\nContent-Length: 1\r\n"
         "Connection: close\r\n\r\nx"},
    };
    // Each case gets a camera of its own, so the same path can serve a different reply each time.
    // The whole wire text is compared, so an extra or reordered header fails as well.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        camsim::Camera camera;
        camera.AddRoute(camsim::Route::Scripted("GET", "/r", {c.reply}));
        ASSERT_EQ(camera.Start(), 0);
        EXPECT_EQ(Exchange(camera.Port(), Get("/r")), c.wire);
    }
}

TEST(CamsimReplies, SequenceRepeatsItsLastOrCycles) {
    camsim::Camera camera;
    const std::vector<camsim::Reply> seq = {camsim::Reply::Text(200, "A"),
                                            camsim::Reply::Text(500, "B")};
    camera.AddRoute(camsim::Route::Scripted("GET", "/seq", seq));
    camsim::Route cycle = camsim::Route::Scripted("GET", "/cycle", seq);
    cycle.cycle = true;
    camera.AddRoute(cycle);
    ASSERT_EQ(camera.Start(), 0);
    std::string seen;
    for (int i = 0; i < 4; ++i) {
        // The request asks for the connection to be closed, so the exchange ends with the body,
        // and its last byte is the letter of the reply.
        seen += Exchange(camera.Port(), Get("/seq")).back();
    }
    for (int i = 0; i < 4; ++i) {
        seen += Exchange(camera.Port(), Get("/cycle")).back();
    }
    // "/seq" gives A, then B, and stays on B: ABBB. "/cycle" starts over after B: ABAB. The two
    // routes were built from the same list but count their steps separately.
    EXPECT_EQ(seen, "ABBBABAB");

    // A request refused for its credential takes no step of a sequence.
    camsim::Camera locked;
    locked.SetAuth(camsim::AuthPolicy::Require("admin", ""));
    locked.AddRoute(camsim::Route::Scripted("GET", "/seq", seq));
    ASSERT_EQ(locked.Start(), 0);
    // The refusal comes first, so the accepted request after it would get B if the refusal had
    // used up a step.
    EXPECT_EQ(Exchange(locked.Port(), Get("/seq")).rfind("HTTP/1.1 401", 0), 0u);
    EXPECT_EQ(Exchange(locked.Port(), Get("/seq", "Authorization: Basic YWRtaW46\r\n")).back(),
              'A');
}

TEST(CamsimReplies, CutAndResetReplies) {
    camsim::Reply cut = camsim::Reply::Text(200, "0123456789", "");
    // The limit counts from the first byte of the head, not of the body: "HTTP/1.1 200 OK\r\n" is
    // 17 bytes, and three more give the "Con" expected below.
    cut.closeAfter = 20;
    camsim::Reply reset = camsim::Reply::Text(200, "0123456789", "");
    reset.reset = true;
    camsim::Camera camera;
    camera.AddRoute(camsim::Route::Scripted("GET", "/cut", {cut}));
    camera.AddRoute(camsim::Route::Scripted("GET", "/reset", {reset}));
    ASSERT_EQ(camera.Start(), 0);

    camsimtest::RawClient client;
    ASSERT_EQ(client.Connect(camera.Port()), 0);
    // Unlike Get, this request does not ask for the connection to be closed, so the close seen by
    // the client is the cut itself.
    ASSERT_TRUE(client.Send("GET /cut HTTP/1.1\r\n\r\n"));
    EXPECT_EQ(client.ReadAll(), "HTTP/1.1 200 OK\r\nCon");
    EXPECT_TRUE(client.closed());
    EXPECT_EQ(client.error(), 0) << "closed, not reset";

    // Connecting again clears the closed mark left by the cut reply, so what is seen next belongs
    // to the reset alone.
    ASSERT_EQ(client.Connect(camera.Port()), 0);
    ASSERT_TRUE(client.Send("GET /reset HTTP/1.1\r\n\r\n"));
    EXPECT_EQ(client.ReadAll(), "");
    EXPECT_EQ(client.error(), ECONNRESET);
}

TEST(CamsimReplies, DelayAndPausesHoldBackTheBytes) {
    camsim::Reply slow = camsim::Reply::Text(200, "abc", "");
    // The first wait of 150 ms falls well inside this delay. Afterwards the bytes leave one at a
    // time with 100 ms between them, far below the 2000 ms idle limit of the second read.
    slow.delayMs = 300;
    slow.pieceBytes = 1;
    slow.pauseMs = 100;
    camsim::Camera camera;
    camera.AddRoute(camsim::Route::Scripted("GET", "/slow", {slow}));
    ASSERT_EQ(camera.Start(), 0);
    // Both reads must be on the same connection, which Exchange cannot do because it reads once
    // and then closes.
    camsimtest::RawClient client;
    ASSERT_EQ(client.Connect(camera.Port()), 0);
    ASSERT_TRUE(client.Send(Get("/slow")));
    EXPECT_EQ(client.ReadAll(150), "") << "nothing before the delay";
    const std::string rest = client.ReadAll(2000);
    EXPECT_EQ(rest.substr(rest.size() - 3), "abc");
}

TEST(CamsimReplies, JsonResourceIsReadModifiedAndWritten) {
    camsim::Camera camera;
    camera.AddJsonResource("/NetSDK/Video/encode", "{\"bitRate\":2048}", "{\"statusCode\":0}");
    ASSERT_EQ(camera.Start(), 0);
    auto put = [&](const std::string& body) {
        // The path is written in lower case although the resource was added with capitals, so the
        // test also requires that matching ignores case.
        return Exchange(camera.Port(), "PUT /netsdk/video/encode HTTP/1.1\r\nContent-Length: " +
                                           std::to_string(body.size()) +
                                           "\r\nConnection: close\r\n\r\n" + body);
    };
    EXPECT_NE(
        Exchange(camera.Port(), Get("/NetSDK/Video/encode")).find("\r\n\r\n{\"bitRate\":2048}"),
        std::string::npos);
    // A successful PUT is answered with the acknowledgement given to AddJsonResource, not with the
    // stored document; the new content is checked through the camera's state.
    EXPECT_NE(put("{\"bitRate\":512}").find("\r\n\r\n{\"statusCode\":0}"), std::string::npos);
    EXPECT_EQ(camera.State().Document("/NetSDK/Video/encode"), "{\"bitRate\":512}");
    // The body is not valid JSON, so it must be refused with a 400 before anything is stored.
    EXPECT_EQ(put("{broken").rfind("HTTP/1.1 400", 0), 0u);
    EXPECT_EQ(camera.State().Document("/NetSDK/Video/encode"), "{\"bitRate\":512}")
        << "a rejected document leaves the stored one";
}

TEST(CamsimReplies, DeviceInfoComesFromTheSharedIdentity) {
    camsim::Camera camera;
    camera.AddDeviceInfoRoute();
    camsim::Identity id;
    id.deviceId = "QV12345678901234567890";
    id.model = "KB47";
    // Set after the route was added, so the route must take the identity from the shared state
    // when it answers and not copy it when it is created.
    camera.State().SetIdentity(id);
    ASSERT_EQ(camera.Start(), 0);
    const std::string reply = Exchange(camera.Port(), Get("/NetSDK/System/deviceInfo"));
    EXPECT_NE(reply.find("\"serialNumber\":\"QV12345678901234567890\""), std::string::npos);
    EXPECT_NE(reply.find("\"model\":\"KB47\""), std::string::npos);
    // Only the presence of this field is checked, since the test sets no value for it.
    EXPECT_NE(reply.find("\"wirelessMacAddress\":"), std::string::npos);
}

TEST(CamsimReplies, GatewayDocumentComesFromTheSameIdentity) {
    camsim::Camera camera;
    // The profile is added before the identity is set, so its document too must follow later
    // changes of the state.
    camsim::AddFactoryProfile(camera);
    camsim::Identity id;
    id.deviceId = "GW\"1234";  // quoted as JSON wants
    id.firmware = "3.5.2.0";
    id.model = "GW-8";
    camera.State().SetIdentity(id);
    ASSERT_EQ(camera.Start(), 0);
    // The quote inside the device id must arrive as a backslash and a quote, or the document would
    // no longer be valid JSON. The other two fields arrive unchanged.
    const std::string reply = Exchange(camera.Port(), Get("/netsdk/Stat/DeviceInfo"));
    EXPECT_NE(
        reply.find("{\"UID\":\"GW\\\"1234\",\"FWVersion\":\"3.5.2.0\",\"DeviceModel\":\"GW-8\"}"),
        std::string::npos)
        << reply;
}

// Guards the efuse MAC as one-time memory: blank, written once, a second
// write refused with the MAC it holds.
TEST(CamsimReplies, EfuseMacIsWrittenOnce) {
    camsim::Camera camera;
    camsim::AddFactoryProfile(camera);
    ASSERT_EQ(camera.Start(), 0);
    // Reading and writing use the same target, cmd=SetMAC included; only the method tells them
    // apart.
    auto put = [](const std::string& body) {
        return "PUT /NetSdk/Factory?cmd=SetMAC HTTP/1.1\r\nHost: x\r\nConnection: close\r\n"
               "Content-Length: " +
               std::to_string(body.size()) + "\r\n\r\n" + body;
    };
    const std::string get = Get("/NetSdk/Factory?cmd=SetMAC");
    EXPECT_NE(Exchange(camera.Port(), get).find("{\"Wireless\":\"\"}"), std::string::npos);
    EXPECT_NE(Exchange(camera.Port(), put("{\"Wireless\":\"0E:A4:7D:00:00:01\"}"))
                  .find("{\"Result\":\"Success\",\"Wireless\":\"0E:A4:7D:00:00:01\"}"),
              std::string::npos);
    // A different address is sent this time. The answer must carry Fail and the first address,
    // which shows that the refused write changed nothing.
    EXPECT_NE(Exchange(camera.Port(), put("{\"Wireless\":\"0E:A4:7D:00:00:02\"}"))
                  .find("{\"Result\":\"Fail\",\"Wireless\":\"0E:A4:7D:00:00:01\"}"),
              std::string::npos);
    EXPECT_NE(Exchange(camera.Port(), get).find("{\"Wireless\":\"0E:A4:7D:00:00:01\"}"),
              std::string::npos);
    EXPECT_EQ(camsim::EfuseMacText(camera.State()), "0E:A4:7D:00:00:01");
    // Write attempts are counted, not successes: one accepted and one refused make 2, while the
    // GET requests add nothing.
    EXPECT_EQ(camsim::EfuseMacWrites(camera.State()), 2);
}

}  // namespace
