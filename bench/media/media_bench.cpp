// Four 1920 x 1080 25 fps H.264 High streams (4 Mbit/s, 10 s), packets in
// memory, each paced at 25 fps on its own thread, through:
//  - the peer: bare libavcodec with the same options (thread_count 1,
//    apply_cropping 0) and one sws_scale of each picture to RGB32 at the
//    cell size of the station's 2 x 2 grid into a reused buffer: the least
//    any player does;
//  - ours: the decoder as a preview window's stream thread drives it
//    (parameter-set scan, nopt read, decode, bright-area measure, callback)
//    and the conversion to the cell size through the window layer.
// CPU time of the whole process and real time; the peak resident memory is
// a counter. The presentation into offscreen windows is not part of this
// figure yet.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <time.h>

#include <QSize>
#include <atomic>
#include <chrono>
#include <fstream>
#include <iterator>
#include <thread>
#include <vector>

#include "media/h264decoder.h"
#include "media/parametersets.h"
#include "pl/ui/video.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libswscale/swscale.h>
}

namespace {

constexpr int kStreams = 4;
constexpr int kCellW = 960;
constexpr int kCellH = 540;
constexpr auto kFrameTime = std::chrono::milliseconds(40);

using Packet = std::vector<uint8_t>;

const std::vector<Packet>& Packets() {
    static const std::vector<Packet> packets = [] {
        std::ifstream in(QV_MEDIA_BENCH_CLIP, std::ios::binary);
        const std::vector<uint8_t> clip((std::istreambuf_iterator<char>(in)),
                                        std::istreambuf_iterator<char>());
        std::vector<Packet> out;
        for (const auto& u :
             media::SplitH264AccessUnits(clip.data(), static_cast<int>(clip.size()))) {
            out.emplace_back(clip.begin() + u.offset, clip.begin() + u.offset + u.length);
        }
        return out;
    }();
    return packets;
}

double PeakRssMiB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

// Per-thread state of the peer: its own context, frame, scaler and buffer.
struct PeerStream {
    AVCodecContext* ctx = nullptr;
    AVFrame* frame = av_frame_alloc();
    AVPacket* packet = av_packet_alloc();
    SwsContext* sws = nullptr;
    std::vector<uint8_t> rgb = std::vector<uint8_t>(static_cast<size_t>(kCellW) * kCellH * 4);

    PeerStream() {
        const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_H264);
        ctx = avcodec_alloc_context3(codec);
        ctx->thread_count = 1;
        ctx->apply_cropping = 0;
        avcodec_open2(ctx, codec, nullptr);
    }
    ~PeerStream() {
        sws_freeContext(sws);
        avcodec_free_context(&ctx);
        av_frame_free(&frame);
        av_packet_free(&packet);
    }
    void Feed(const Packet& p) {
        packet->data = const_cast<uint8_t*>(p.data());
        packet->size = static_cast<int>(p.size());
        avcodec_send_packet(ctx, packet);
        while (avcodec_receive_frame(ctx, frame) == 0) {
            const int h = frame->height - static_cast<int>(frame->crop_bottom);
            sws = sws_getCachedContext(sws, frame->width, h, AV_PIX_FMT_YUV420P, kCellW, kCellH,
                                       AV_PIX_FMT_BGRA, SWS_BILINEAR, nullptr, nullptr, nullptr);
            uint8_t* dst[1] = {rgb.data()};
            const int dstStride[1] = {kCellW * 4};
            sws_scale(sws, frame->data, frame->linesize, 0, h, dst, dstStride);
            av_frame_unref(frame);
        }
    }
};

void RunPeer() {
    std::vector<std::thread> threads;
    for (int s = 0; s < kStreams; ++s) {
        threads.emplace_back([] {
            PeerStream stream;
            auto next = std::chrono::steady_clock::now();
            for (const Packet& p : Packets()) {
                stream.Feed(p);
                next += kFrameTime;
                std::this_thread::sleep_until(next);
            }
        });
    }
    for (auto& t : threads) {
        t.join();
    }
}

int ConvertToCell(DecodedPicture* p, int, void*) {
    const QImage image = pl::ui::Yuv420ToRgb32(p->y, p->u, p->v, p->width, p->height, p->lumaStride,
                                               p->chromaStride, QSize(kCellW, kCellH));
    benchmark::DoNotOptimize(image.constBits());
    return 0;
}

void RunOurs() {
    std::vector<std::thread> threads;
    for (int s = 0; s < kStreams; ++s) {
        threads.emplace_back([] {
            CH264Decoder decoder;
            int context = 0;
            decoder.SetFrameCallback(&ConvertToCell, &context);
            decoder.SetMode(1);
            auto next = std::chrono::steady_clock::now();
            for (const Packet& p : Packets()) {
                decoder.Decode(p.data(), static_cast<int>(p.size()));
                next += kFrameTime;
                std::this_thread::sleep_until(next);
            }
            decoder.Destroy();
        });
    }
    for (auto& t : threads) {
        t.join();
    }
}

double ProcessCpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

double g_peerCpu = 0;

void BM_Peer(benchmark::State& state) {
    Packets();
    for (auto _ : state) {
        const double start = ProcessCpuSeconds();
        RunPeer();
        g_peerCpu = ProcessCpuSeconds() - start;
    }
    state.counters["peak_rss_MiB"] = PeakRssMiB();
}

void BM_Ours(benchmark::State& state) {
    Packets();
    for (auto _ : state) {
        const double start = ProcessCpuSeconds();
        RunOurs();
        if (g_peerCpu > 0) {
            state.counters["cpu_vs_peer"] = (ProcessCpuSeconds() - start) / g_peerCpu;
        }
    }
    state.counters["peak_rss_MiB"] = PeakRssMiB();
}

}  // namespace

BENCHMARK(BM_Peer)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime();
BENCHMARK(BM_Ours)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime();

BENCHMARK_MAIN();
