// The fixture of the HTTP server tests: a pool with room for many
// sessions, a resource folder with a file outside it (what traversal
// would reach), a server on a free loopback port, handlers, and curl.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <map>
#include <memory>
#include <string>

#include "rz/digest.h"
#include "rz/httpserver.h"
#include "rz/log.h"
#include "rz/memalloc.h"
#include "rz/thread.h"
#include "rze_test_support.h"
#include "server_test_support.h"

namespace rzetest {

// The password the test server's account is given.
inline constexpr char kPassword[] = "Sesame-7Xq";

// One answer as curl -i printed it (the last one when curl followed a
// challenge).
struct CurlAnswer {
    int exitCode = -1;
    int status = 0;
    std::map<std::string, std::string> options;
    std::string body;
    std::string text;
};

inline CurlAnswer ParseCurl(const CommandResult& result) {
    CurlAnswer answer;
    answer.exitCode = result.status;
    answer.text = result.out;
    size_t start = 0;
    // curl -i prints every head it received; the answer is the last one.
    for (size_t at = result.out.find("HTTP/"); at != std::string::npos;
         at = result.out.find("HTTP/", at + 1)) {
        if (at == 0 || result.out.compare(at - 2, 2, "\n\n") == 0 ||
            (at >= 4 && result.out.compare(at - 4, 4, "\r\n\r\n") == 0)) {
            start = at;
        }
    }
    size_t end = result.out.find("\r\n\r\n", start);
    if (end == std::string::npos) {
        return answer;
    }
    std::string head = result.out.substr(start, end - start);
    answer.status = std::atoi(head.c_str() + head.find(' ') + 1);
    size_t line = head.find("\r\n");
    while (line != std::string::npos) {
        size_t next = head.find("\r\n", line + 2);
        std::string text =
            head.substr(line + 2, next == std::string::npos ? std::string::npos : next - line - 2);
        size_t colon = text.find(": ");
        if (colon != std::string::npos) {
            answer.options[text.substr(0, colon)] = text.substr(colon + 2);
        }
        line = next;
    }
    answer.body = result.out.substr(end + 4);
    return answer;
}

inline std::string Md5Hex(const std::string& text) {
    RZ_MD5* md5 = RZ_MD5_Create(RZ_MemAlloc_OS());
    md5->update(md5, text.data(), static_cast<unsigned>(text.size()));
    char hex[33];
    md5->result(md5, 1, hex, sizeof hex);
    RZ_MD5_Free(&md5);
    return hex;
}

// A Digest Authorization value computed here (RFC 2069), realm "nginx".
inline std::string DigestValue(const std::string& user, const std::string& password,
                               const std::string& nonce, const std::string& method,
                               const std::string& uri) {
    std::string a1 = Md5Hex(user + ":nginx:" + password);
    std::string a2 = Md5Hex(method + ":" + uri);
    std::string response = Md5Hex(a1 + ":" + nonce + ":" + a2);
    return "Digest username=\"" + user + "\", realm=\"nginx\", nonce=\"" + nonce + "\", uri=\"" +
           uri + "\", response=\"" + response + "\"";
}

class HttpServerTest : public testing::Test {
  protected:
    void SetUp() override {
        // The log hook and the module registry are unguarded: both are set
        // before any server thread runs and put back after the last ended.
        log_ = std::make_unique<LogCapture>();
        ASSERT_EQ(RZ_Thread_GlobalStartup(nullptr, 300), 0);
        RZ_Log()->setModuleLevel("HTTPServer", ModuleLevel());
        www_ = tmp_.path() + "/www";
        WriteBelow(tmp_, "secret.txt", "outside the folder");
        WriteBelow(tmp_, "www/x.txt", "top file");
        WriteBelow(tmp_, "www/index.html", "<p>index</p>");
        WriteBelow(tmp_, "www/empty.txt", "");
        WriteBelow(tmp_, "www/sub/a.txt", "file a");
    }

    void TearDown() override {
        if (server_ != nullptr) {
            RZ_HTTPServer_Free(&server_);
        }
        if (users_ != nullptr) {
            RZ_HTTPServer_FreeAccessUsers(&users_);
        }
        log_.reset();
        RZ_Log()->setModuleLevel("HTTPServer", RZ_LOG_NONE);
        RZ_Thread_GlobalCleanup();
    }

    // The level of the server's module lines during the test.
    virtual int ModuleLevel() const { return RZ_LOG_DEBUG; }

    // Every log line since the test started.
    LogCapture& Log() { return *log_; }

    // The server, created on the process-wide allocator.
    HTTPServer* Create(const HTTPServerOptions* options = nullptr) {
        server_ = RZ_HTTPServer_Create(RZ_MemAlloc_OS(), options);
        return server_;
    }

    // Starts serving on a free port; false when no port could be opened.
    bool Listen(uint32_t sessions = 16) {
        port_ = OpenOnFreePort(
            [&](uint16_t port) { return server_->listen(server_, port, sessions) == 0; });
        return port_ != 0;
    }

    std::string Url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(port_) + path;
    }

    // curl -i with the arguments (the URL among them).
    static CurlAnswer Curl(const std::string& args) {
        return ParseCurl(RunCommand("curl -sS -i --max-time 10 " + args + " 2>&1"));
    }

    // One raw request on a new connection; the first answer.
    RawClient::Answer Raw(const std::string& request) {
        RawClient client(port_);
        client.Send(request);
        return client.ReadAnswer();
    }

    // A handler that answers 200 with "METHOD path|body" and no
    // Content-Length of its own; user: a call counter.
    static int Echo(void* user, RZ_Thread*, SockUDP*, HTTPSession* s) {
        if (user != nullptr) {
            static_cast<std::atomic<int>*>(user)->fetch_add(1);
        }
        s->response = RZ_HTTPUtils_CreateHeadField(s->Alloctr, "HTTP", 1, 1);
        s->response->addOption(s->response, 1, "Content-Type", "%s", "text/plain");
        std::string body = std::string(s->request->method) + " " + s->request->absPath + "|";
        if (s->requestBody != nullptr) {
            body.append(static_cast<const char*>(s->requestBody), s->requestBodyLength);
        }
        void* copy = s->Alloctr->alloc(s->Alloctr, body.size());
        std::memcpy(copy, body.data(), body.size());
        s->responseBody = copy;
        s->responseBodyLength = static_cast<uint32_t>(body.size());
        return 0;
    }

    std::unique_ptr<LogCapture> log_;
    TempDir tmp_;
    std::string www_;
    HTTPServer* server_ = nullptr;
    HTTPAccessUsers* users_ = nullptr;
    uint16_t port_ = 0;
};

}  // namespace rzetest
