// A camera request against a bare libcurl request to the same peer, in the
// same run: a GET of a small file from lighttpd and a PUT of a 2 KiB body to
// the camera simulator. Both sides open a fresh connection per request and
// carry the same Authorization header; the bare side switches Expect off.
// The station's request may cost at most 1.5 times the bare one; a stall on
// a 100 Continue or a delayed ACK between head and body would show as 10 to
// 1000 times (BM_BarePutWithExpect shows what such a stall costs).
#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "camsim/camera.h"
#include "common/base64.h"
#include "common/curlglue.h"
#include "common/httpauth.h"
#include "common/logfile.h"
#include "lighttpd_server.h"
#include "qvtest/files.h"
#include "qvtest/temp_dir.h"
#include "session/devtestsession.h"

namespace {

constexpr char kPassword[] = "bench-pw";

struct Peers {
    std::unique_ptr<qvtest::TempDir> folder;
    std::unique_ptr<httptest::LighttpdServer> lighttpd;
    std::unique_ptr<camsim::Camera> camera;
    std::string credential;
};

Peers& GetPeers() {
    static Peers* peers = [] {
        auto* p = new Peers;
        p->folder = std::make_unique<qvtest::TempDir>();
        SetLogDir(p->folder->Path("logs"));
        p->lighttpd =
            std::make_unique<httptest::LighttpdServer>(p->folder->path(), "admin", kPassword);
        if (!p->lighttpd->Ok() ||
            !qvtest::WriteFile(p->lighttpd->WwwFolder() + "/small.json",
                               "{\"statusCode\":0,\"value\":\"small file\"}\n")) {
            std::fprintf(stderr, "lighttpd: %s\n", p->lighttpd->Error().c_str());
            std::abort();
        }
        p->camera = std::make_unique<camsim::Camera>();
        p->camera->AddRoute(camsim::Route::Scripted("PUT", "/NetSDK/Image/irCutFilter",
                                                    {camsim::Reply::Json("{\"statusCode\":0}")}));
        if (p->camera->Start() != 0) {
            std::abort();
        }
        // lighttpd ends with the run (the peers themselves are never freed,
        // so no benchmark thread can outlive them).
        std::atexit([] { GetPeers().lighttpd.reset(); });
        p->credential = Base64Encode(std::string("admin:") + kPassword);
        SetHttpAuthorization(p->credential.c_str());
        CurlGlobalInitOnce();
        return p;
    }();
    return *peers;
}

size_t Collect(char* data, size_t size, size_t count, void* userp) {
    static_cast<std::string*>(userp)->append(data, size * count);
    return size * count;
}

// A plain libcurl request: fresh handle and connection, the same
// Authorization header, Expect switched off unless asked for.
bool BareRequest(const std::string& url, const char* verb, const std::string& body, bool expect) {
    CURL* curl = curl_easy_init();
    curl_slist* headers = nullptr;
    headers = curl_slist_append(headers, ("Authorization: Basic " + GetPeers().credential).c_str());
    if (!expect) {
        headers = curl_slist_append(headers, "Expect:");
    } else {
        headers = curl_slist_append(headers, "Expect: 100-continue");
    }
    std::string reply;
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl, CURLOPT_PROXY, "");
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_FRESH_CONNECT, 1L);
    curl_easy_setopt(curl, CURLOPT_FORBID_REUSE, 1L);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, Collect);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &reply);
    if (!body.empty()) {
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.data());
        curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, verb);
    }
    long status = 0;
    const CURLcode rc = curl_easy_perform(curl);
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    curl_slist_free_all(headers);
    curl_easy_cleanup(curl);
    return rc == CURLE_OK && status == 200;
}

CDevTestSession& Session(uint16_t port) {
    static CDevTestSession session{CDevTestSession::RequestsOnly{}};
    session.m_nWndIndex = 0;
    session.DevIP = "127.0.0.1";
    session.DevPort = std::to_string(port);
    return session;
}

const std::string& PutBody() {
    static const std::string body = [] {
        std::string b = "{\"irCutFilterMode\":\"auto\",\"pad\":\"";
        b.append(2048 - b.size() - 2, 'x');
        return b + "\"}";
    }();
    return body;
}

void BM_BareGetFromLighttpd(benchmark::State& state) {
    const std::string url = "http://127.0.0.1:" + GetPeers().lighttpd->PortText() + "/small.json";
    for (auto _ : state) {
        if (!BareRequest(url, "GET", "", false)) {
            state.SkipWithError("bare GET failed");
            break;
        }
    }
}
BENCHMARK(BM_BareGetFromLighttpd)->UseRealTime();

void BM_CameraGetFromLighttpd(benchmark::State& state) {
    CDevTestSession& session = Session(GetPeers().lighttpd->Port());
    for (auto _ : state) {
        std::string reply;
        if (session.HttpGet("/small.json", GetHttpAuthorization(), "", reply) != 0) {
            state.SkipWithError("camera GET failed");
            break;
        }
    }
}
BENCHMARK(BM_CameraGetFromLighttpd)->UseRealTime();

void BM_BarePutToSimulator(benchmark::State& state) {
    const std::string url =
        "http://127.0.0.1:" + GetPeers().camera->PortText() + "/NetSDK/Image/irCutFilter";
    for (auto _ : state) {
        if (!BareRequest(url, "PUT", PutBody(), false)) {
            state.SkipWithError("bare PUT failed");
            break;
        }
    }
    GetPeers().camera->Log().Clear();
}
BENCHMARK(BM_BarePutToSimulator)->UseRealTime();

void BM_CameraPutToSimulator(benchmark::State& state) {
    CDevTestSession& session = Session(GetPeers().camera->Port());
    for (auto _ : state) {
        std::string reply;
        if (session.HttpPut("/NetSDK/Image/irCutFilter", GetHttpAuthorization(), PutBody(),
                            reply) != 0) {
            state.SkipWithError("camera PUT failed");
            break;
        }
    }
    GetPeers().camera->Log().Clear();
}
BENCHMARK(BM_CameraPutToSimulator)->UseRealTime();

// What the station avoids: libcurl waiting for a 100 Continue the camera
// never sends (about a second per request).
void BM_BarePutWithExpect(benchmark::State& state) {
    const std::string url =
        "http://127.0.0.1:" + GetPeers().camera->PortText() + "/NetSDK/Image/irCutFilter";
    for (auto _ : state) {
        if (!BareRequest(url, "PUT", PutBody(), true)) {
            state.SkipWithError("PUT with Expect failed");
            break;
        }
    }
}
BENCHMARK(BM_BarePutWithExpect)->UseRealTime()->Iterations(2);

}  // namespace
