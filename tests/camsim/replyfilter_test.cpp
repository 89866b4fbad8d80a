// The reply filter: every answer the camera decides on, the routes' and its
// own 404 page, goes through it with the request it answers; a take-over is
// left alone; an empty filter turns it off.
#include <gtest/gtest.h>

#include <string>

#include "camsim/camera.h"
#include "raw_client.h"

namespace {

using camsimtest::Exchange;
using camsimtest::Get;

TEST(CamsimReplyFilter, RewritesDecidedRepliesUntilTurnedOff) {
    camsim::Camera camera;
    camera.AddRoute(camsim::Route::Scripted("GET", "/r", {camsim::Reply::Json("{\"a\":1}")}));
    camsim::Route takeOver;
    takeOver.method = "GET";
    takeOver.path = "/own";
    takeOver.takeOver = [](camsim::Connection& connection, const camsim::Request&) {
        connection.Send("OWN BYTES");
    };
    camera.AddRoute(std::move(takeOver));
    camera.SetReplyFilter([](const camsim::Request& request, camsim::Reply reply) {
        reply.body = request.Path() + " " + std::to_string(reply.status) + " " + reply.body;
        reply.status = 500;
        return reply;
    });
    ASSERT_EQ(camera.Start(), 0);

    const std::string route = Exchange(camera.Port(), Get("/r"));
    EXPECT_EQ(route.rfind("HTTP/1.1 500 Internal Server Error\r\n", 0), 0u) << route;
    EXPECT_NE(route.find("\r\n\r\n/r 200 {\"a\":1}"), std::string::npos) << route;
    const std::string missing = Exchange(camera.Port(), Get("/none"));
    EXPECT_EQ(missing.rfind("HTTP/1.1 500 ", 0), 0u) << missing;
    EXPECT_NE(missing.find("\r\n\r\n/none 404 <html>"), std::string::npos) << missing;
    EXPECT_EQ(Exchange(camera.Port(), Get("/own")), "OWN BYTES");

    camera.SetReplyFilter({});
    const std::string plain = Exchange(camera.Port(), Get("/r"));
    EXPECT_EQ(plain.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << plain;
    EXPECT_NE(plain.find("\r\n\r\n{\"a\":1}"), std::string::npos) << plain;
}

}  // namespace
