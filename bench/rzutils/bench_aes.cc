// Block throughput of the RzUtils AES core (aes_encrypt, aes_decrypt) for
// the three key lengths, one 4 KiB buffer of 16-byte blocks per iteration.
// The figure to watch is the change from one build to the next: both
// directions run the same table-driven round.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "rz/aes.h"

namespace {

constexpr int kBytes = 4096;

template <bool kEncrypt>
void AesBlocks(benchmark::State& state) {
    const int keyLength = static_cast<int>(state.range(0));
    unsigned char key[32];
    for (int i = 0; i < 32; ++i) {
        key[i] = static_cast<unsigned char>(i * 7 + 1);
    }
    aes_ctx ctx;
    if (aes_set_key(&ctx, key, keyLength) != 0) {
        state.SkipWithError("the key was refused");
        return;
    }
    std::vector<unsigned char> in(kBytes), out(kBytes);
    for (int i = 0; i < kBytes; ++i) {
        in[static_cast<size_t>(i)] = static_cast<unsigned char>(i * 31);
    }
    for (auto _ : state) {
        for (int off = 0; off < kBytes; off += 16) {
            if (kEncrypt) {
                aes_encrypt(&ctx, out.data() + off, in.data() + off);
            } else {
                aes_decrypt(&ctx, out.data() + off, in.data() + off);
            }
        }
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kBytes);
}

void AesEncrypt(benchmark::State& state) {
    AesBlocks<true>(state);
}
void AesDecrypt(benchmark::State& state) {
    AesBlocks<false>(state);
}
BENCHMARK(AesEncrypt)->Arg(16)->Arg(24)->Arg(32);
BENCHMARK(AesDecrypt)->Arg(16)->Arg(24)->Arg(32);

}  // namespace

BENCHMARK_MAIN();
