// Yuv420ToRgb32 of a 1920x1080 frame against a bare sws_scale of the same
// conversion into a buffer made once: the stream thread converts every
// frame, so the wrapper (context cache, reused output) may cost at most a
// fifth more.
#include <benchmark/benchmark.h>

#include <QImage>
#include <vector>

extern "C" {
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

#include "pl/ui/video.h"

namespace {

constexpr int kW = 1920, kH = 1080;

struct Frame {
    std::vector<std::uint8_t> y, u, v;
    Frame() : y(kW * kH), u(kW * kH / 4), v(kW * kH / 4) {
        for (std::size_t i = 0; i < y.size(); ++i) {
            y[i] = static_cast<std::uint8_t>(i * 7);
        }
        for (std::size_t i = 0; i < u.size(); ++i) {
            u[i] = static_cast<std::uint8_t>(i * 3);
            v[i] = static_cast<std::uint8_t>(i * 5);
        }
    }
};

// The same conversion into one reused buffer, as the bare call does.
void BM_Yuv420ToRgb32(benchmark::State& state) {
    Frame f;
    for (auto _ : state) {
        QImage img = pl::ui::Yuv420ToRgb32(f.y.data(), f.u.data(), f.v.data(), kW, kH, kW, kW / 2);
        benchmark::DoNotOptimize(img.constBits());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Yuv420ToRgb32)->Unit(benchmark::kMillisecond);

// As a preview window uses it: the window keeps the latest frame shown, so
// conversions alternate between two buffers (twice the memory traffic of
// one buffer, none of it newly allocated).
void BM_Yuv420ToRgb32_FrameHeld(benchmark::State& state) {
    Frame f;
    QImage shown;
    for (auto _ : state) {
        QImage img = pl::ui::Yuv420ToRgb32(f.y.data(), f.u.data(), f.v.data(), kW, kH, kW, kW / 2);
        benchmark::DoNotOptimize(img.constBits());
        shown = std::move(img);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Yuv420ToRgb32_FrameHeld)->Unit(benchmark::kMillisecond);

void BM_BareSwsScale(benchmark::State& state) {
    Frame f;
    SwsContext* ctx = sws_getContext(kW, kH, AV_PIX_FMT_YUV420P, kW, kH, AV_PIX_FMT_BGRA,
                                     SWS_BILINEAR, nullptr, nullptr, nullptr);
    std::vector<std::uint8_t> out(static_cast<std::size_t>(kW) * kH * 4);
    const std::uint8_t* src[4] = {f.y.data(), f.u.data(), f.v.data(), nullptr};
    const int srcStride[4] = {kW, kW / 2, kW / 2, 0};
    std::uint8_t* dst[4] = {out.data(), nullptr, nullptr, nullptr};
    const int dstStride[4] = {kW * 4, 0, 0, 0};
    for (auto _ : state) {
        sws_scale(ctx, src, srcStride, 0, kH, dst, dstStride);
        benchmark::DoNotOptimize(out.data());
    }
    sws_freeContext(ctx);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_BareSwsScale)->Unit(benchmark::kMillisecond);

}  // namespace
