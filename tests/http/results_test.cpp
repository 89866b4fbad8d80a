// One table of replies and faults, run through each request family: the
// result code, the reply string and the exact main-log lines (GBK) that
// every later test item judges. Every fault must end in its code within
// the request's bounded time, never in a hang or a cut document.
#include <gtest/gtest.h>

#include <functional>

#include "camsim/camera.h"
#include "common/camerarequest.h"
#include "common/curlglue.h"
#include "common/httptransport.h"
#include "http_fixture.h"
#include "qvtest/gbk.h"

namespace {

using httptest::Family;
using Lines = std::vector<std::string>;

constexpr char kBefore[] = "before";  // what the caller's reply string held

struct Expect {
    int result;
    std::string reply;  // the whole string after the call
    Lines lines;        // "{port}" stands for the simulator's port
};

// Budgets per phase. A peer that answers at once gets budgets no loaded
// machine runs out of (under load, a sanitizer build has overrun 300 ms
// budgets on replies of 3 MiB and of three lines alike), so its row judges
// the answer, never the scheduler. A row
// about time-outs gets short ones, with a peer far slower still.
constexpr uint32_t kRoomyBudgetMs = 10000;
constexpr uint32_t kSilentBudgetMs = httptest::kBudgetMs;  // the peer never answers
// The head must come within the receive budget, the trickle must outlast the
// slowest family's hard deadline (three connect attempts: five budgets).
constexpr uint32_t kTrickleBudgetMs = 1000;
constexpr int kTrickleBytes = 1000;  // 20 s at one byte per 20 ms

struct Row {
    const char* name;
    std::function<void(camsim::Camera&)> setUp;
    Expect camera;  // CDevTestSession::HttpRequest
    Expect router;  // CDevTestSession::HttpRequestTo
    Expect device;  // DevHttpRequest
    Expect client;  // HttpClient (reply appended)
    uint32_t budgetMs = kRoomyBudgetMs;
};

camsim::Reply Body(std::string body, camsim::Framing framing = camsim::Framing::ContentLength,
                   int status = 200) {
    camsim::Reply r = camsim::Reply::Text(status, std::move(body));
    r.framing = framing;
    return r;
}

std::function<void(camsim::Camera&)> Serves(camsim::Reply reply) {
    return [reply](camsim::Camera& c) {
        c.AddRoute(
            camsim::Route::Scripted("", "/NetSDK/Test", {reply}, camsim::QueryMatch::Ignore));
    };
}

std::string Before(const std::string& appended = "") {
    return kBefore + appended;
}

Lines SendLine(int code) {
    return {"2 = http SendRequest时发生异常，错误码:" + std::to_string(code)};
}
Lines RouterSendLine() {
    return {"2 = http SendRequest时发生异常"};
}
Lines StatusLine(int status) {
    return {"2 = HTTP返回码： " + std::to_string(status)};
}
Lines DeviceLine(const char* what, int code) {
    return {std::string("IP:127.0.0.1, PORT:{port}, ") + what + " Error = " + std::to_string(code),
            ""};
}

std::vector<Row> Rows() {
    using camsim::Framing;
    const std::string big(CurlReply::kDefaultCap + 1, 'x');
    const std::string exact(CurlReply::kDefaultCap, 'y');
    camsim::Reply midBody = Body("0123456789");
    midBody.pieceBytes = 3;
    midBody.pauseMs = 50;
    camsim::Reply reset = Body("0123456789");
    reset.reset = true;  // nothing is sent: a reset instead of the status line
    camsim::Reply resetMidBody = Body("0123456789");
    resetMidBody.pieceBytes = 3;
    resetMidBody.pauseMs = 50;
    resetMidBody.reset = true;
    camsim::Reply trickle = Body(std::string(kTrickleBytes, 't'));
    trickle.pieceBytes = 1;
    trickle.pauseMs = 20;  // the hard deadline ends it
    camsim::Reply cutAtTwelve =
        camsim::Reply::RawBytes("HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\n012");  // then closed
    return {
        {"200 with CR LF and LF lines",
         Serves(Body("a\r\nb\n")),
         {0, "a\rb", {}},
         {0, "a\rb", {}},
         {0, "a\rb", {}},
         {200, Before("a\rb"), {}}},
        {"200 with three lines",
         Serves(Body("one\ntwo\nthree\n")),
         {0, "onetwothree", {}},
         {0, "onetwothree", {}},
         {0, "onetwothree", {}},
         {200, Before("onetwothree"), {}}},
        {"200 empty", Serves(Body("")), {0, "", {}}, {0, "", {}}, {0, "", {}}, {200, Before(), {}}},
        {"200 chunked",
         Serves(Body("ab\ncd\r\nef", Framing::Chunked)),
         {0, "abcd\ref", {}},
         {0, "abcd\ref", {}},
         {0, "abcd\ref", {}},
         {200, Before("abcd\ref"), {}}},
        {"200 close-delimited",
         Serves(Body("ab\ncd\n", Framing::Close)),
         {0, "abcd", {}},
         {0, "abcd", {}},
         {0, "abcd", {}},
         {200, Before("abcd"), {}}},
        {"200 of exactly the cap",
         Serves(Body(exact)),
         {0, exact, {}},
         {0, exact, {}},
         {0, exact, {}},
         {200, Before(exact), {}}},
        {"401",
         Serves(Body("no\r\nentry\n", Framing::ContentLength, 401)),
         {401, kBefore, StatusLine(401)},
         {401, kBefore, StatusLine(401)},
         {401, kBefore, {}},
         {401, Before("no\rentry"), {}}},
        {"404 page",
         Serves(Body("<html>\n<body>\nmissing\n</body>\n</html>\n", Framing::ContentLength, 404)),
         {404, kBefore, StatusLine(404)},
         {404, kBefore, StatusLine(404)},
         {404, kBefore, {}},
         {404, Before("<html><body>missing</body></html>"), {}}},
        {"500",
         Serves(Body("oops", Framing::ContentLength, 500)),
         {500, kBefore, StatusLine(500)},
         {500, kBefore, StatusLine(500)},
         {500, kBefore, {}},
         {500, Before("oops"), {}}},
        {"status line that cannot be parsed",
         Serves(camsim::Reply::RawBytes("GARBAGE 200 OK\r\nContent-Length: 2\r\n\r\nhi")),
         {-1, kBefore, StatusLine(0)},
         {-1, kBefore, StatusLine(0)},
         {-5, kBefore, {}},
         {qvcommon::kHttpErrInvalidResponse, kBefore, {}}},
        {"status number that is no status",
         Serves(camsim::Reply::RawBytes("HTTP/2 4294967295 OK\r\nContent-Length: 0\r\n\r\n")),
         {-1, kBefore, StatusLine(0)},
         {-1, kBefore, StatusLine(0)},
         {-5, kBefore, {}},
         {qvcommon::kHttpErrInvalidResponse, kBefore, {}}},
        {"refused port",
         [](camsim::Camera& c) { c.SetMode(camsim::Mode::Refuse); },
         {-1, kBefore, SendLine(12029)},
         {-1, kBefore, RouterSendLine()},
         {-3, kBefore, DeviceLine("SendRequest", 12029)},
         {12029, kBefore, {}}},
        {"accepts and stays silent",
         [](camsim::Camera& c) { c.SetMode(camsim::Mode::Silent); },
         {-1, kBefore, SendLine(12002)},
         {-1, kBefore, RouterSendLine()},
         {-3, kBefore, DeviceLine("SendRequest", 12002)},
         {12002, kBefore, {}},
         kSilentBudgetMs},
        {"closes before the status line",
         Serves(camsim::Reply::RawBytes("")),
         {-1, kBefore, SendLine(12152)},
         {-1, kBefore, RouterSendLine()},
         {-3, kBefore, DeviceLine("SendRequest", 12152)},
         {12152, kBefore, {}}},
        {"resets before the status line",
         Serves(reset),
         {-1, kBefore, SendLine(12031)},
         {-1, kBefore, RouterSendLine()},
         {-3, kBefore, DeviceLine("SendRequest", 12031)},
         {12031, kBefore, {}}},
        {"closes mid-body",
         Serves(cutAtTwelve),
         {-1, kBefore, {}},
         {-1, kBefore, {}},
         {-4, kBefore, DeviceLine("ReadString", 12030)},
         {12030, kBefore, {}}},
        {"resets mid-body",
         [resetMidBody](camsim::Camera& c) {
             camsim::Reply r = resetMidBody;
             // The head and the first piece go out, then the reset.
             r.closeAfter = camsim::Serialise(r, true)[0].bytes.size() + 3;
             Serves(r)(c);
         },
         {-1, kBefore, {}},
         {-1, kBefore, {}},
         {-4, kBefore, DeviceLine("ReadString", 12031)},
         {12031, kBefore, {}}},
        {"chunk size that is no number",
         Serves(camsim::Reply::RawBytes(
             "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\nabc\r\n0\r\n\r\n")),
         {-1, kBefore, {}},
         {-1, kBefore, {}},
         {-4, kBefore, DeviceLine("ReadString", 12152)},
         {qvcommon::kHttpErrInvalidResponse, kBefore, {}}},
        {"trickling body stopped by the hard deadline",
         Serves(trickle),
         {-1, kBefore, {}},
         {-1, kBefore, {}},
         {-4, kBefore, DeviceLine("ReadString", 12002)},
         {12002, kBefore, {}},
         kTrickleBudgetMs},
        {"reply of the cap plus one byte",
         Serves(Body(big)),
         {-1, kBefore, {}},
         {-1, kBefore, {}},
         {-4, kBefore, DeviceLine("ReadString", 122)},
         {qvcommon::kHttpErrReplyTooLarge, kBefore, {}}},
    };
}

class ResultTable : public httptest::HttpTest {};

Lines WithPort(Lines lines, const std::string& port) {
    for (std::string& line : lines) {
        const size_t at = line.find("{port}");
        if (at != std::string::npos) {
            line.replace(at, 6, port);
        }
    }
    return lines;
}

std::vector<qvtest::Gbk> Readable(const Lines& lines) {
    return std::vector<qvtest::Gbk>(lines.begin(), lines.end());
}

TEST_F(ResultTable, EveryFamilyEndsEachCaseInItsCodeReplyAndLines) {
    for (const Row& row : Rows()) {
        for (Family family : {Family::Camera, Family::Router, Family::Device, Family::Client}) {
            SCOPED_TRACE(std::string(row.name) + " / " + httptest::FamilyName(family));
            camsim::Camera camera;
            row.setUp(camera);
            ASSERT_EQ(camera.Start(), 0);
            const Expect& want = family == Family::Camera   ? row.camera
                                 : family == Family::Router ? row.router
                                 : family == Family::Device ? row.device
                                                            : row.client;
            qvcommon::CameraHttpTuning tuning;
            tuning.budgets = httptest::Budgets(row.budgetMs);
            qvcommon::SetCameraHttpTuning(tuning);
            // The hard deadline of the slowest family (3 connect attempts).
            const uint64_t limitMs = httptest::Budgets(row.budgetMs, 3).HardDeadlineMs() + 2000;
            const auto start = std::chrono::steady_clock::now();
            const httptest::CallResult got =
                httptest::Call(family, "127.0.0.1", camera.PortText(), "GET", "/NetSDK/Test", "",
                               kBefore, row.budgetMs);
            const auto tookMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                                    std::chrono::steady_clock::now() - start)
                                    .count();
            EXPECT_EQ(got.result, want.result);
            EXPECT_TRUE(got.reply == want.reply)
                << "reply of " << got.reply.size() << " bytes: " << got.reply.substr(0, 80);
            EXPECT_EQ(Readable(TakeLogLines()), Readable(WithPort(want.lines, camera.PortText())));
            EXPECT_LT(static_cast<uint64_t>(tookMs), limitMs);
        }
    }
}

}  // namespace
