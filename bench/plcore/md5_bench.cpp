// MD5File of a 1 MiB file against OpenSSL's EVP MD5 over the same bytes,
// measured in the same run. The station's MD5File must reach at least half
// OpenSSL's throughput (voice files go through it before every upload).
#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "common/md5.h"

namespace {

constexpr size_t kFileSize = 1 << 20;

// One 1 MiB file of fixed pseudo-random bytes, made once per run.
const std::string& BenchFile() {
    static const std::string path = [] {
        char folder[] = "/tmp/qvbench-md5XXXXXX";
        if (::mkdtemp(folder) == nullptr) {
            std::abort();
        }
        std::string p = std::string(folder) + "/voice.bin";
        std::string data(kFileSize, '\0');
        uint32_t x = 2463534242u;
        for (char& c : data) {
            x ^= x << 13;
            x ^= x >> 17;
            x ^= x << 5;
            c = static_cast<char>(x);
        }
        FILE* f = std::fopen(p.c_str(), "wb");
        if (f == nullptr || std::fwrite(data.data(), 1, data.size(), f) != data.size()) {
            std::abort();
        }
        std::fclose(f);
        std::atexit([] {
            std::string file = BenchFile();
            std::remove(file.c_str());
            ::rmdir(file.substr(0, file.rfind('/')).c_str());
        });
        return p;
    }();
    return path;
}

void BM_MD5File_1MiB(benchmark::State& state) {
    const std::string& path = BenchFile();
    char hex[33];
    for (auto _ : state) {
        if (MD5File(path.c_str(), hex) != 0) {
            state.SkipWithError("MD5File failed");
            break;
        }
        benchmark::DoNotOptimize(hex);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kFileSize);
}
BENCHMARK(BM_MD5File_1MiB);

// The peer: OpenSSL's EVP MD5 over the same file, read the same way.
void BM_OpenSslEvpMd5File_1MiB(benchmark::State& state) {
    const std::string& path = BenchFile();
    static unsigned char buf[64 * 1024];
    for (auto _ : state) {
        FILE* f = std::fopen(path.c_str(), "rb");
        EVP_MD_CTX* ctx = EVP_MD_CTX_new();
        EVP_DigestInit_ex(ctx, EVP_md5(), nullptr);
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) {
            EVP_DigestUpdate(ctx, buf, n);
        }
        unsigned char digest[EVP_MAX_MD_SIZE];
        unsigned int len = 0;
        EVP_DigestFinal_ex(ctx, digest, &len);
        EVP_MD_CTX_free(ctx);
        std::fclose(f);
        benchmark::DoNotOptimize(digest);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kFileSize);
}
BENCHMARK(BM_OpenSslEvpMd5File_1MiB);

}  // namespace
