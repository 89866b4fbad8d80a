// The HTTP tests' common ground (see http_fixture.h).
#include "http_fixture.h"

#include <algorithm>
#include <filesystem>

#include "common/camerarequest.h"
#include "common/devhttp.h"
#include "common/httpauth.h"
#include "common/httpclient.h"
#include "common/logfile.h"
#include "qvtest/files.h"
#include "session/devtestsession.h"

namespace httptest {

// Call sends one request through one of four request paths and hands back its code and reply, so a
// table can compare them case by case. The camera, router and device paths depend on process-wide
// settings: the log folder, the tuning and the credential. SetUp puts these into a known state
// before each test, and TearDown resets the last two. TakeLogLines consumes the log files it
// reads, while AllLogBytes leaves them in place, so a test that needs both must call AllLogBytes
// first.
qvcommon::HttpBudgets ShortBudgets(int connectAttempts) {
    return Budgets(kBudgetMs, connectAttempts);
}

qvcommon::HttpBudgets Budgets(uint32_t ms, int connectAttempts) {
    qvcommon::HttpBudgets b;
    b.connectMs = ms;
    b.sendMs = ms;
    b.receiveMs = ms;
    b.connectAttempts = connectAttempts;
    return b;
}

const char* FamilyName(Family family) {
    switch (family) {
        case Family::Camera:
            return "camera";
        case Family::Router:
            return "router";
        case Family::Device:
            return "device";
        case Family::Client:
            return "client";
    }
    return "?";
}

// The reply comes in by value and is moved into the result, so a caller can pass a marker such as
// "kept" and see whether the request replaced it, appended to it or left it alone.
CallResult Call(Family family, const std::string& host, const std::string& port,
                std::string_view verb, std::string_view path, std::string_view body,
                std::string reply, uint32_t clientBudgetMs) {
    CallResult r;
    switch (family) {
        case Family::Camera:
        case Family::Router: {
            CDevTestSession session{CDevTestSession::RequestsOnly{}};
            // The lighttpd tests expect camera log lines that begin with "2 = ", so keep this
            // index and those texts in step.
            session.m_nWndIndex = 2;
            if (family == Family::Camera) {
                session.DevIP = host;
                session.DevPort = port;
                r.result = session.HttpRequest(verb, path, GetHttpAuthorization(), body, reply);
            } else {
                r.result = session.HttpRequestTo(verb, path, GetHttpAuthorization(), body, reply,
                                                 host, port);
            }
            break;
        }
        case Family::Device:
            r.result = DevHttpRequest(verb, host, port, path, GetHttpAuthorization(), body, reply);
            break;
        case Family::Client: {
            // The client takes a number, so the port text must begin with digits here: std::stoul
            // throws on anything else, even if the other families would take the text.
            HttpClient client(host.c_str(), "admin", "", nullptr,
                              static_cast<uint16_t>(std::stoul(port)));
            client.SetBudgets(Budgets(clientBudgetMs, 3));
            if (verb == "GET") {
                r.result = client.Get(path, &reply);
            } else if (verb == "PUT") {
                r.result = client.Put(path, body, &reply);
            } else if (verb == "DELETE") {
                r.result = client.Delete(path, &reply);
            } else {
                // A verb other than GET, PUT or DELETE goes out as a POST. The body is dropped for
                // GET and DELETE.
                r.result = client.Post(path, body, &reply);
            }
            break;
        }
    }
    r.reply = std::move(reply);
    return r;
}

std::string Raw(camsim::Camera& camera, size_t index) {
    const std::vector<camsim::Request> all = camera.Log().Snapshot();
    // An index past the end gives a readable text, so a missing request shows up as a failed
    // comparison and not as a read outside the vector.
    return index < all.size() ? all[index].raw : "<no request " + std::to_string(index) + ">";
}

void HttpTest::SetUp() {
    SetLogDir(LogFolder());
    qvcommon::CameraHttpTuning tuning;
    tuning.budgets = ShortBudgets();
    qvcommon::SetCameraHttpTuning(tuning);
    SetHttpAuthorization(nullptr);
}

void HttpTest::TearDown() {
    qvcommon::SetCameraHttpTuning(qvcommon::CameraHttpTuning{});
    SetHttpAuthorization(nullptr);
}

std::vector<std::string> HttpTest::TakeLogLines() {
    namespace fs = std::filesystem;
    // The paths are collected before any file is removed, because deleting entries during the
    // iteration may change what the iterator returns. Sorting then gives a fixed order, as
    // directory order is unspecified.
    std::vector<fs::path> files;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(LogFolder(), ec)) {
        if (e.is_regular_file()) {
            files.push_back(e.path());
        }
    }
    std::sort(files.begin(), files.end());
    std::vector<std::string> lines;
    for (const fs::path& f : files) {
        const std::string text = qvtest::ReadFile(f.string()).value_or("");
        fs::remove(f, ec);
        size_t pos = 0;
        while (pos < text.size()) {
            size_t end = text.find("\r\n", pos);
            if (end == std::string::npos) {
                // A last line without CR LF is still returned. For "a\r\nb" the second pass starts
                // at 3, takes "b" and leaves the loop.
                end = text.size();
            }
            std::string line = text.substr(pos, end - pos);
            // "[2024-06-03 09:00:00] " opens each written line.
            if (line.size() >= 22 && line[0] == '[' && line[20] == ']' && line[21] == ' ') {
                // The stamp is 22 bytes: the opening bracket, 19 characters of date and time, the
                // closing bracket at index 20 and a space at 21.
                line.erase(0, 22);
            }
            lines.push_back(line);
            pos = end + 2;
        }
    }
    return lines;
}

std::string HttpTest::AllLogBytes() const {
    namespace fs = std::filesystem;
    std::string all;
    std::error_code ec;
    for (const auto& e : fs::recursive_directory_iterator(LogFolder(), ec)) {
        if (e.is_regular_file()) {
            all += qvtest::ReadFile(e.path().string()).value_or("");
        }
    }
    return all;
}

}  // namespace httptest
