// An ownership upload of 2000 records through HttpPostByCurl against a bare
// libcurl POST of the same body to the same peer (the platform simulator
// over HTTPS with the test CA), fresh connection both, in one run:
// build/<preset>/bench/platform_bench. The station's path adds the URL
// split, the header block and the transport's own wait loop; the figure to
// watch is the ratio of the two (at most 1.3).
#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <sys/stat.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "common/curlglue.h"
#include "pl/secrets.h"
#include "platform/httppostbycurl.h"
#include "platform/idbelongfile.h"
#include "platformsim_peer.h"
#include "qvtest/files.h"
#include "qvtest/temp_dir.h"
#include "settings/stationini.h"

namespace {

struct Peer {
    qvtest::TempDir tmp;
    std::unique_ptr<platformtest::PlatformSim> sim;
    std::string body;

    Peer() {
        cfg::test::SetProgramFolder(tmp.path());
        qvtest::WriteFile(
            tmp.Path("station-secrets.ini"),
            std::string("[Secrets]\nPlatformHttpUser=admin\nPlatformHttpPassword=\n"));
        pl::SetSecretsFilePath(tmp.Path("station-secrets.ini"));
        ::mkdir(tmp.Path("sim").c_str(), 0700);
        sim = std::make_unique<platformtest::PlatformSim>(tmp.Path("sim"));
        qvtest::WriteFile(tmp.Path("cacert.pem"), qvtest::ReadFile(sim->Certs().ca).value_or(""));
        sim->Script(R"({"upload": {"checkSign": false}})");
        std::vector<std::string> records;
        for (int i = 0; i < 2000; ++i) {
            records.push_back("M001_D002_VRN" + std::to_string(10000000000000000 + i) +
                              "_QjE=_0123456789abcdef");
        }
        body = qvplatform::MakeUploadBody(qvplatform::MakeIdArray(records), "Kq7-sign-dummy-17");
    }
};

Peer& ThePeer() {
    static Peer peer;
    return peer;
}

size_t Collect(char* data, size_t size, size_t count, void* userp) {
    static_cast<std::string*>(userp)->append(data, size * count);
    return size * count;
}

void BM_HttpPostByCurl2000Records(benchmark::State& state) {
    Peer& peer = ThePeer();
    if (!peer.sim->Ok()) {
        state.SkipWithError("platformsim did not start");
        return;
    }
    for (auto _ : state) {
        std::string reply;
        if (HttpPostByCurl(peer.sim->HttpsBase(), "CollectDeviceOwnership/deviceOwneDataUploadCms",
                           peer.body, reply) != 0) {
            state.SkipWithError("HttpPostByCurl failed");
            return;
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * peer.body.size()));
}

// The same request as a plain libcurl program would send it.
void BM_BareLibcurlPost2000Records(benchmark::State& state) {
    Peer& peer = ThePeer();
    if (!peer.sim->Ok()) {
        state.SkipWithError("platformsim did not start");
        return;
    }
    CurlGlobalInitOnce();
    const std::string url =
        peer.sim->HttpsBase() + "/CollectDeviceOwnership/deviceOwneDataUploadCms";
    const std::string ca = peer.tmp.Path("cacert.pem");
    for (auto _ : state) {
        CURL* easy = curl_easy_init();
        std::string reply;
        curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
        curl_easy_setopt(easy, CURLOPT_CAINFO, ca.c_str());
        curl_easy_setopt(easy, CURLOPT_POSTFIELDS, peer.body.c_str());
        curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE, static_cast<long>(peer.body.size()));
        curl_easy_setopt(easy, CURLOPT_FRESH_CONNECT, 1L);
        curl_easy_setopt(easy, CURLOPT_FORBID_REUSE, 1L);
        curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, Collect);
        curl_easy_setopt(easy, CURLOPT_WRITEDATA, &reply);
        const CURLcode rc = curl_easy_perform(easy);
        curl_easy_cleanup(easy);
        if (rc != CURLE_OK) {
            state.SkipWithError("libcurl failed");
            return;
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * peer.body.size()));
}

BENCHMARK(BM_BareLibcurlPost2000Records)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_HttpPostByCurl2000Records)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
