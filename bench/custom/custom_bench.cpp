// One prompt-sound upload of the largest file the station sends (524288
// bytes: MD5, Base64, the cJSON body, the PUT) against a bare libcurl PUT of
// an equal prebuilt body to the same camera simulator, in the same run. Both
// open a fresh connection per request with the same Authorization header.
// The upload may cost at most 1.5 times the bare PUT. The simulator's request
// log is emptied outside the timing every 32 requests.
#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "camsim/camera.h"
#include "camsim/custom.h"
#include "common/base64.h"
#include "common/curlglue.h"
#include "common/httpauth.h"
#include "common/logfile.h"
#include "custom/promptsounds.h"
#include "qvtest/files.h"
#include "qvtest/temp_dir.h"
#include "session/devtestsession.h"

namespace {

// Goes only into the credential built in GetPeers, so both sides of the comparison present the
// same login.
constexpr char kPassword[] = "bench-pw";

// Called at the top of each iteration, before its request. The count is raised first, so the first
// clearing comes on the 32nd call, with 31 requests of this run logged, and then after every 32
// more. Logged requests keep their bodies, about 700 KB each here (524288 bytes become 699052
// Base64 characters), so an untrimmed log would grow quickly.
void TrimLog(benchmark::State& state, camsim::Camera& camera, std::int64_t& count) {
    if (++count % 32 == 0) {
        state.PauseTiming();
        camera.Log().Clear();
        state.ResumeTiming();
    }
}

struct Peers {
    std::unique_ptr<qvtest::TempDir> folder;
    std::unique_ptr<camsim::Camera> camera;
    std::string credential;
    std::string soundPath;
    std::string body;  // the upload's body, built once for the bare side
};

// The first call builds everything, and later calls return the same object. It is never deleted,
// so references to it stay valid until the process ends.
Peers& GetPeers() {
    static Peers* peers = [] {
        auto* p = new Peers;
        p->folder = std::make_unique<qvtest::TempDir>();
        SetLogDir(p->folder->Path("logs"));
        p->soundPath = p->folder->Path("alarm.wav");
        std::string bytes(custom::kMaxPromptFileBytes, '\0');
        for (std::size_t i = 0; i < bytes.size(); ++i) {
            // A repeating pattern that starts 7, 138, 13. As 131 is odd, each run of 256 bytes
            // holds every byte value once.
            bytes[i] = static_cast<char>((i * 131 + 7) & 0xFF);
        }
        if (!qvtest::WriteFile(p->soundPath, bytes)) {
            std::abort();
        }
        p->camera = std::make_unique<camsim::Camera>();
        camsim::AddCustomProfile(*p->camera);
        if (p->camera->Start() != 0) {
            std::abort();
        }
        p->credential = Base64Encode(std::string("admin:") + kPassword);
        SetHttpAuthorization(p->credential.c_str());
        CurlGlobalInitOnce();
        return p;
    }();
    return *peers;
}

// GetPeers must have started the camera before its port can be read, which the call here ensures.
// The one session is pointed at the camera again on each call.
CDevTestSession& Session() {
    static CDevTestSession session{CDevTestSession::RequestsOnly{}};
    session.m_nWndIndex = 0;
    session.SetDeviceAddress("127.0.0.1", GetPeers().camera->PortText());
    return session;
}

// Returning less than the full size would make libcurl fail the transfer with a write error.
size_t Collect(char* data, size_t size, size_t count, void* userp) {
    static_cast<std::string*>(userp)->append(data, size * count);
    return size * count;
}

bool BarePut(const std::string& url, const std::string& body) {
    CURL* curl = curl_easy_init();
    curl_slist* headers = nullptr;
    headers = curl_slist_append(headers, ("Authorization: Basic " + GetPeers().credential).c_str());
    // A header name with nothing after the colon removes that header, so libcurl cannot wait for a
    // 100 Continue before sending the body.
    headers = curl_slist_append(headers, "Expect:");
    std::string reply;
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    // The empty string turns off any proxy named in the environment.
    curl_easy_setopt(curl, CURLOPT_PROXY, "");
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_FRESH_CONNECT, 1L);
    curl_easy_setopt(curl, CURLOPT_FORBID_REUSE, 1L);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, Collect);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &reply);
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    // libcurl keeps only the pointer, so body must live until the transfer ends. This option also
    // selects POST; CURLOPT_CUSTOMREQUEST below changes just the verb.
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.data());
    curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, "PUT");
    long status = 0;
    const CURLcode rc = curl_easy_perform(curl);
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    curl_slist_free_all(headers);
    curl_easy_cleanup(curl);
    // status stays 0 when no response arrived.
    return rc == CURLE_OK && status == 200;
}

void BM_PromptUpload(benchmark::State& state) {
    CDevTestSession& s = Session();
    const std::string path = GetPeers().soundPath;
    std::int64_t count = 0;
    for (auto _ : state) {
        TrimLog(state, *GetPeers().camera, count);
        std::string md5, base64;
        // File preparation is inside the timed loop, so reading and encoding count towards the
        // upload's cost.
        if (!custom::PreparePromptFile(s, path, md5, base64) ||
            !custom::PutPromptSound(s, "english", "Alarm_Sound0", custom::PromptFileType(path), md5,
                                    base64)) {
            state.SkipWithError("upload failed");
            break;
        }
    }
}
// Real time is used because much of a request is spent waiting on the socket, which this thread's
// CPU time would miss.
BENCHMARK(BM_PromptUpload)->UseRealTime();

void BM_BarePutOfTheSameBody(benchmark::State& state) {
    Peers& peers = GetPeers();
    if (peers.body.empty()) {
        // The body the upload sends, taken from the simulator's log once.
        CDevTestSession& s = Session();
        std::string md5, base64;
        // Emptied first so that the last entry read below belongs to this upload.
        peers.camera->Log().Clear();
        if (!custom::PreparePromptFile(s, peers.soundPath, md5, base64) ||
            !custom::PutPromptSound(s, "english", "Alarm_Sound0", "wav", md5, base64)) {
            state.SkipWithError("upload failed");
            return;
        }
        // Kept in the shared peers, so when the library calls this function again with another
        // iteration count, the upload is not repeated.
        peers.body = peers.camera->Log().Snapshot().back().body;
    }
    const std::string url =
        "http://127.0.0.1:" + peers.camera->PortText() + camsim::kPromptSoundPath;
    std::int64_t count = 0;
    for (auto _ : state) {
        TrimLog(state, *peers.camera, count);
        if (!BarePut(url, peers.body)) {
            state.SkipWithError("bare PUT failed");
            break;
        }
    }
}
BENCHMARK(BM_BarePutOfTheSameBody)->UseRealTime();

}  // namespace
